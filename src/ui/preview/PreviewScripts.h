#pragma once

#include <QString>

// Page-side scripts of the preview.
namespace PreviewScripts {

// Keeps window.webkit.messageHandlers.<name>.postMessage working: messages go
// through the web channel object "corvaBridge".
QString messageHandlerShim();
// Selection, hover and inline text editing; installed once per document.
QString selectionScript();
// Replaces the shown .corva-surface with the one fetched anew; `generation`
// is a script string literal. Only the latest generation may act.
QString surfaceSwapScript(const QString& generationLiteral);

}  // namespace PreviewScripts
