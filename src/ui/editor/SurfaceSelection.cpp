/*
 * Orders a selection set by the document's outline rows, comparing both sides in their
 * SurfaceTree::idKey form.
 */
#include "ui/editor/SurfaceSelection.h"

#include "surface/SurfaceTree.h"
#include "surface/SurfaceTreeIds.h"

namespace SurfaceSelection {

QStringList selectedIdsInDocumentOrder(const QSet<QString>& ids, const nlohmann::json& surface)
{
    QStringList ordered;
    if (ids.isEmpty())
        return ordered;
    // Keyed once so each row costs one set lookup; the row's own id is what gets returned.
    const QSet<QString> wanted = keys(ids);
    for (const SurfaceTree::OutlineRow& row : SurfaceTree::rows(surface))
        if (wanted.contains(SurfaceTree::idKey(row.id)))
            ordered << row.id;
    return ordered;
}

QSet<QString> keys(const QSet<QString>& ids)
{
    QSet<QString> result;
    result.reserve(ids.size());
    for (const QString& id : ids)
        result.insert(SurfaceTree::idKey(id));
    return result;
}

}  // namespace SurfaceSelection
