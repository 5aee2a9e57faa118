/*
 * Builds the page-side preview scripts from bundled resource text.
 */
#include "ui/preview/PreviewScripts.h"

#include "common/ResourceText.h"

#include <QFile>

namespace PreviewScripts {

QString messageHandlerShim()
{
    // qwebchannel.js ships inside the web channel module.
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    // If the channel script cannot be opened, the shim is returned without it.
    if (channel.open(QIODevice::ReadOnly))
        script = QString::fromUtf8(channel.readAll());
    script += ResourceText::text(QStringLiteral("preview/message-handler-shim.js"));
    return script;
}

QString selectionScript()
{
    return ResourceText::text(QStringLiteral("preview/selection.js"));
}

QString surfaceSwapScript(const QString& generationLiteral)
{
    // The argument replaces the template's %1 as it stands, so it must already be a quoted script
    // literal.
    return ResourceText::text(QStringLiteral("preview/surface-swap.js")).arg(generationLiteral);
}

}  // namespace PreviewScripts
