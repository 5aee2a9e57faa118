#include "surface/SurfacePageHelpers.h"

#include "common/PhpLiteral.h"
#include "common/ResourceText.h"

#include <nlohmann/json.hpp>

namespace SurfacePageHelpers {

namespace {

// The pieces are kept in resources/site-runtime/page-helpers/, one file each.
QString piece(const char* name)
{
    return ResourceText::phpPiece(QStringLiteral("site-runtime/page-helpers/%1.php").arg(QLatin1String(name)));
}

}  // namespace

QString sqlHelpers()
{
    return piece("sql");
}

QString readHelpers()
{
    return piece("read");
}

QString kpiHelpers()
{
    return piece("kpi");
}

QString chartHelpers()
{
    return piece("chart");
}

QString detailFragment()
{
    return piece("detail");
}
namespace {

// Redirect targets and form actions are the page's path, as a PHP literal.
QString withPagePath(QString text, const QString& pagePath)
{
    return text.replace(QLatin1String("CORVA_PAGE_PATH"), PhpLiteral::singleQuoted(pagePath));
}

}  // namespace

QString tokenHelpers()
{
    return piece("token");
}

QString insertHelper(const QString& pagePath)
{
    return withPagePath(piece("insert"), pagePath);
}

QString mutationHelpers(const QString& pagePath)
{
    return withPagePath(piece("mutation"), pagePath);
}

QString editCardBlock(const QString& pagePath)
{
    return withPagePath(piece("edit-card"), pagePath);
}

namespace {

// A JavaScript string literal that is also safe inside an HTML script element.
QString scriptString(const QString& text)
{
    QString json = QString::fromStdString(nlohmann::json(text.toStdString()).dump());
    json.replace(QLatin1Char('<'), QLatin1String("\\u003c"))
        .replace(QLatin1Char('>'), QLatin1String("\\u003e"))
        .replace(QLatin1Char('&'), QLatin1String("\\u0026"))
        .replace(QLatin1Char('\''), QLatin1String("\\u0027"));
    return json;
}

}  // namespace

QString detailScriptOperand(const QStringList& listIds, const QString& drawerId)
{
    QStringList ids;
    for (const QString& id : listIds)
        ids << scriptString(id);
    // The drawer id is quoted as a string inside the attribute selector, so
    // no id can change what the selector means.
    // A live swap replaces the drawer with the surface: the script looks it up per click.
    const QString script = QStringLiteral("<script>")
        + ResourceText::text(QStringLiteral("site-runtime/page-helpers/detail-drawer.js")).trimmed()
              .arg(ids.join(QLatin1Char(',')), scriptString(drawerId))
        + QStringLiteral("</script>");
    return PhpLiteral::singleQuoted(script);
}

}  // namespace SurfacePageHelpers
