/*
 * Maps the tab enum to and from its label text; both directions rest on the same switch.
 */
#include "ui/common/RightTab.h"

namespace RightTabs {

const QList<RightTab>& allCases()
{
    static const QList<RightTab> cases = {RightTab::database, RightTab::design, RightTab::preview, RightTab::editor,
                                          RightTab::header,   RightTab::footer, RightTab::source,  RightTab::settings};
    return cases;
}

QString rawValue(RightTab tab)
{
    switch (tab) {
    case RightTab::database: return QStringLiteral("Database");
    case RightTab::design: return QStringLiteral("Design");
    case RightTab::preview: return QStringLiteral("Preview");
    case RightTab::editor: return QStringLiteral("Editor");
    case RightTab::header: return QStringLiteral("Header");
    case RightTab::footer: return QStringLiteral("Footer");
    case RightTab::source: return QStringLiteral("Source");
    case RightTab::settings: return QStringLiteral("Settings");
    }
    // Reached only for a value outside the enum's eight named ones, giving an empty label that no
    // tab matches.
    return {};
}

std::optional<RightTab> fromRawValue(const QString& rawValue)
{
    // A linear scan of the eight tabs; "design" finds nothing because the labels are capitalised.
    for (RightTab tab : allCases())
        if (RightTabs::rawValue(tab) == rawValue)
            return tab;
    return std::nullopt;
}

}  // namespace RightTabs
