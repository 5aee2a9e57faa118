#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

// The editor's selection is a set; whatever acts on several nodes at once
// (duplicating, dragging) needs them in the order the outline lists them.
namespace SurfaceSelection {

// The ids of the document's rows (depth first, the root first, collapsed
// branches included) that are in `ids`, in that order; ids naming no row are
// left out.
QStringList selectedIdsInDocumentOrder(const QSet<QString>& ids, const nlohmann::json& surface);

// `ids` with each id in its comparison form, for membership tests.
QSet<QString> keys(const QSet<QString>& ids);

}  // namespace SurfaceSelection
