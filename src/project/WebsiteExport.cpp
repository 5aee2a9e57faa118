#include "project/WebsiteExport.h"

#include "common/Text.h"

namespace WebsiteExport {

bool isWebsiteWork(const QString& request)
{
    static const QStringList websiteWords{
        QStringLiteral("website"),   QStringLiteral("web site"),     QStringLiteral("webpage"),
        QStringLiteral("web page"),  QStringLiteral("landing page"), QStringLiteral("page"),
        QStringLiteral("site"),      QStringLiteral("html"),         QStringLiteral("css"),
        QStringLiteral("php"),       QStringLiteral("javascript"),   QStringLiteral("ui"),
        QStringLiteral("interface"), QStringLiteral("form"),         QStringLiteral("dashboard"),
        QStringLiteral("table"),     QStringLiteral("layout"),       QStringLiteral("hero"),
        QStringLiteral("section"),   QStringLiteral("navigation"),   QStringLiteral("button"),
        QStringLiteral("component"), QStringLiteral("responsive"),   QStringLiteral("accessibility"),
        QStringLiteral("app")};
    static const QStringList workVerbs{
        QStringLiteral("build"), QStringLiteral("create"), QStringLiteral("make"),   QStringLiteral("design"),
        QStringLiteral("edit"),  QStringLiteral("update"), QStringLiteral("change"), QStringLiteral("add"),
        QStringLiteral("remove"), QStringLiteral("fix"),   QStringLiteral("style"),  QStringLiteral("implement"),
        QStringLiteral("code"),  QStringLiteral("debug")};
    const QString text = Text::lowercased(request);
    for (const QStringList* list : {&websiteWords, &workVerbs})
        for (const QString& word : *list)
            if (text.contains(word))
                return true;
    return false;
}

}  // namespace WebsiteExport
