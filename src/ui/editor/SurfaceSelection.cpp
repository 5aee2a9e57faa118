#include "ui/editor/SurfaceSelection.h"

#include "common/Text.h"
#include "surface/SurfaceTree.h"

namespace SurfaceSelection {

QStringList selectedIdsInDocumentOrder(const QSet<QString>& ids, const nlohmann::json& surface)
{
    QStringList ordered;
    if (ids.isEmpty())
        return ordered;
    const QSet<QString> wanted = keys(ids);
    for (const SurfaceTree::OutlineRow& row : SurfaceTree::rows(surface))
        if (wanted.contains(idKey(row.id)))
            ordered << row.id;
    return ordered;
}

QString idKey(const QString& id)
{
    // Pure ASCII is already NFC, which spares ICU for the common case.
    for (const QChar c : id)
        if (c.unicode() >= 0x80)
            return Text::nfc(id);
    return id;
}

QSet<QString> keys(const QSet<QString>& ids)
{
    QSet<QString> result;
    result.reserve(ids.size());
    for (const QString& id : ids)
        result.insert(idKey(id));
    return result;
}

}  // namespace SurfaceSelection
