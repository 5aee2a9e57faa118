#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

// The workspace's main-area tabs, in the order of the tab bar. The raw value
// is the segment's label.
enum class RightTab { database, design, preview, editor, header, footer, source, settings };

namespace RightTabs {

// Every tab in tab-bar order.
const QList<RightTab>& allCases();
QString rawValue(RightTab tab);
// Only the exact label (case included) names a tab.
std::optional<RightTab> fromRawValue(const QString& rawValue);

}  // namespace RightTabs

inline size_t qHash(RightTab tab, size_t seed = 0) noexcept { return qHash(RightTabs::rawValue(tab), seed); }
