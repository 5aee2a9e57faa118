#include "ui/assistant/AssistantCleanupScript.h"

#include "common/ResourceText.h"
#include "ui/preview/PreviewWebView.h"

#include <QRegularExpression>

QString assistantCleanupScript(const QString& brandName)
{
    const QStringList words = brandName.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QString source;
    if (!words.isEmpty()) {
        QStringList escaped;
        for (const QString& word : words)
            escaped << QRegularExpression::escape(word);
        source = QStringLiteral("powered by\\s+") + escaped.join(QStringLiteral("\\s*"));
    }
    const QString firstWord = words.isEmpty() ? QString() : words.first().toLower();
    // %1 is the branding pattern's source text (a script string literal,
    // empty for no brand) and %2 the brand's first word in lower case.
    return ResourceText::text(QStringLiteral("assistant/cleanup.js"))
        .arg(PreviewWebView::javaScriptStringLiteral(source), PreviewWebView::javaScriptStringLiteral(firstWord));
}
