/*
 * Turns a surface and its data declarations into a PHP page plus a bindings file listing the
 * page's target ids. render checks the surface, then derives a few flags from which declarations
 * are present (lists, searches, mutations, binding, an editable table, a drawer). Those flags
 * choose four parallel parts: helper definitions, top-level steps, the variables the page closure
 * captures, and the closure body. A variable defined in one part under a flag is captured and used
 * under the same flag, so changing one condition means changing its twins. drawerId and
 * firstDrawerId find the Drawer that shows a list row's detail.
 */
#include "surface/SurfacePageWriter.h"

#include "common/JsonFile.h"
#include "common/PhpLiteral.h"
#include "surface/PageDataLiterals.h"
#include "surface/SurfaceError.h"
#include "surface/SurfacePageHelpers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

using nlohmann::json;

namespace SurfacePage {

// Pre-order depth-first search: the node itself is tested before its children, so the outermost,
// earliest Drawer wins. Only "children" arrays are followed. A Drawer without a string id does not
// stop the search, which goes on into its children.
std::optional<QString> firstDrawerId(const json& node)
{
    if (!node.is_object())
        return std::nullopt;
    // value() yields a null json when "type" is absent, and that never equals "Drawer", so a node
    // without a type is not a match.
    if (node.value("type", json()) == "Drawer" && node.contains("id") && node["id"].is_string())
        return QString::fromStdString(node["id"].get<std::string>());
    if (node.contains("children") && node["children"].is_array())
        for (const json& child : node["children"])
            if (auto id = firstDrawerId(child))
                return id;
    return std::nullopt;
}

std::optional<QString> drawerId(const json& surface)
{
    if (!surface.is_object() || !surface.contains("root") || !surface["root"].is_object())
        return std::nullopt;
    return firstDrawerId(surface["root"]);
}

namespace {

QString join(const QStringList& parts) { return parts.join(QStringLiteral(", ")); }

// Renders each declaration with PageDataLiterals::phpLiteral and joins the results with ", " to
// form the inside of a PHP array literal. An empty list gives the empty text.
template <typename List>
QString entries(const List& list)
{
    QStringList texts;
    for (const auto& item : list)
        texts << PageDataLiterals::phpLiteral(item);
    return join(texts);
}

}  // namespace

std::vector<GeneratedProjectFile> render(const json& surface, const QString& appName,
                                         const std::optional<DashboardGenerator::FormBinding>& givenBinding,
                                         const QString& page, const QList<DashboardGenerator::ListDecl>& givenLists,
                                         const QList<DashboardGenerator::ValueDecl>& givenValues,
                                         const QList<DashboardGenerator::ChartDecl>& givenCharts,
                                         const QList<DashboardGenerator::MutationDecl>& givenMutations,
                                         const QList<DashboardGenerator::SearchDecl>& givenSearches)
{
    // The literal writer refuses text that cannot stand unescaped between
    // single quotes, so nothing unsafe reaches PHP or SQL and no file is written.
    const auto& lists = givenLists;
    const auto& values = givenValues;
    const auto& charts = givenCharts;
    const auto& mutations = givenMutations;
    const auto& searches = givenSearches;
    const auto& binding = givenBinding;
    // Checked before anything is built, so a malformed surface produces no partial output.
    if (!surface.is_object() || !surface.contains("root") || !surface["root"].is_object() || !surface.contains("surface")
        || !surface["surface"].is_string() || surface["surface"].get<std::string>().empty())
        throw SurfaceError::invalidOutput();

    // The page's URL path, used as the form action and handed to the helpers. For example "index"
    // gives "/" and "orders" gives "/orders".
    const QString pagePath = page == QStringLiteral("index") ? QStringLiteral("/") : QStringLiteral("/") + page;
    const bool hasLists = !lists.isEmpty();
    const bool hasSearches = !searches.isEmpty();
    const bool hasMutations = !mutations.isEmpty();
    const bool anyDelete = std::any_of(mutations.cbegin(), mutations.cend(), [](const auto& m) { return m.allowDelete; });
    // Edit needs the binding: the update always writes the binding's table and map.
    const bool editable = binding && std::any_of(mutations.cbegin(), mutations.cend(), [&](const auto& m) {
                              return m.allowUpdate && m.table == binding->table;
                          });
    // Any write (bound insert or mutation) needs the CSRF token helpers, the token step and the
    // form error output.
    const bool changes = binding || hasMutations;
    // The detail drawer is wired only to list rows, so without lists it is not looked for.
    const std::optional<QString> drawer = hasLists ? drawerId(surface) : std::nullopt;

    QString helpers;
    // The SQL helpers are emitted once when any declaration touches the database. Each later block
    // pairs its PHP array with the helpers that read it.
    if (binding || hasLists || !values.isEmpty() || !charts.isEmpty() || hasMutations)
        helpers += SurfacePageHelpers::sqlHelpers();
    if (changes)
        helpers += SurfacePageHelpers::tokenHelpers();
    if (binding)
        helpers += QStringLiteral("\n") + PageDataLiterals::bindingStatement(*binding) + SurfacePageHelpers::insertHelper(pagePath);
    if (hasLists) {
        helpers += QStringLiteral("\n$corvaReads = [")
            + entries(lists) + QStringLiteral("];")
            + SurfacePageHelpers::readHelpers();
        // $corvaSearches is only declared inside the lists block. The read step below passes it
        // only when both lists and searches exist, so searches alone emit nothing.
        if (hasSearches)
            helpers += QStringLiteral("\n$corvaSearches = [")
                + entries(searches) + QStringLiteral("];");
    }
    if (!values.isEmpty())
        helpers += QStringLiteral("\n$corvaValues = [")
            + entries(values) + QStringLiteral("];")
            + SurfacePageHelpers::kpiHelpers();
    if (!charts.isEmpty())
        helpers += QStringLiteral("\n$corvaCharts = [")
            + entries(charts) + QStringLiteral("];")
            + SurfacePageHelpers::chartHelpers();
    if (hasMutations)
        helpers += QStringLiteral("\n$corvaMutations = [")
            + entries(mutations) + QStringLiteral("];")
            + SurfacePageHelpers::mutationHelpers(pagePath);

    const QString fragment = drawer ? SurfacePageHelpers::detailFragment() : QString();

    // Top-level statements run before page() in this order: token, delete, update and edit row,
    // insert, reads, chart data. The reads come after the writes, so a request that changes rows
    // reads the changed rows.
    QStringList steps;
    if (changes)
        steps << QStringLiteral("corva_csrf_token();");
    if (hasMutations) {
        steps << QStringLiteral("corva_handle_delete(corva_db(), $corvaMutations);");
        if (editable)
            steps << QStringLiteral("corva_handle_update(corva_db(), $corvaBinding);")
                  << QStringLiteral("$corvaEditRow = corva_edit_row(corva_db(), $corvaBinding);");
    }
    if (binding)
        steps << QStringLiteral("corva_bound_insert($corvaBinding);");
    if (hasLists)
        steps << (hasSearches ? QStringLiteral("$corvaReadData = corva_read_rows(corva_db(), $corvaReads, $corvaSearches);")
                              : QStringLiteral("$corvaReadData = corva_read_rows(corva_db(), $corvaReads);"));
    if (!charts.isEmpty())
        steps << QStringLiteral("$corvaChartData = corva_chart_data(corva_db(), $corvaCharts);");

    // The closure sees only the variables named here. Each one is added under the same condition
    // that defines it above.
    QStringList captures{QStringLiteral("$surface")};
    if (hasLists)
        captures << QStringLiteral("$corvaReads") << QStringLiteral("$corvaReadData");
    if (!values.isEmpty())
        captures << QStringLiteral("$corvaValues");
    if (!charts.isEmpty())
        captures << QStringLiteral("$corvaCharts") << QStringLiteral("$corvaChartData");
    if (hasMutations)
        captures << QStringLiteral("$corvaMutations");
    if (binding)
        captures << QStringLiteral("$corvaBinding");
    if (editable)
        captures << QStringLiteral("$corvaEditRow");

    QStringList body;
    if (hasLists)
        body << QStringLiteral("corva_inject_rows($surface['root'], $corvaReadData, $corvaReads);");
    if (!values.isEmpty())
        body << QStringLiteral("corva_resolve_kpis($surface['root'], $corvaValues, corva_db());");
    if (!charts.isEmpty())
        body << QStringLiteral("corva_fill_charts($surface['root'], $corvaChartData);");
    if (changes)
        body << QStringLiteral("echo corva_form_error();");
    // For example, a delete-only mutation on a bound page gives "echo corva_row_actions_js(true,
    // false, $corvaMutations, $corvaBinding);".
    if (hasMutations)
        body << QStringLiteral("echo corva_row_actions_js(%1, %2, $corvaMutations%3);")
                    .arg(anyDelete ? QStringLiteral("true") : QStringLiteral("false"),
                         editable ? QStringLiteral("true") : QStringLiteral("false"),
                         binding ? QStringLiteral(", $corvaBinding") : QString());
    const QString quotedPath = PhpLiteral::singleQuoted(pagePath);
    QString output;
    // A binding wins over searches: the page becomes a POST form carrying the token. Searches
    // alone give a GET form. Otherwise the surface is echoed bare. In both forms the script turns
    // the chosen button into a submit button.
    if (binding)
        output = QStringLiteral("echo '<form method=\"post\" action=\"' . e(%1) . '\" data-corva-bound>'"
                                " . '<input type=\"hidden\" name=\"corva_token\" value=\"' . e(corva_csrf_token()) . '\">'"
                                " . CorvanelleSurface::container($surface)"
                                " . '<script>(function () { var f = document.querySelector(\"[data-corva-bound]\"); if (!f) { return; }"
                                " var b = f.querySelector(\".corva-button--primary\") || f.querySelector(\".corva-button\");"
                                " if (b) { b.type = \"submit\"; } })();</script></form>';")
                     .arg(quotedPath);
    else if (hasSearches)
        output = QStringLiteral("echo '<form method=\"get\" data-corva-search>' . CorvanelleSurface::container($surface)"
                                " . '<script>(function () { var f = document.querySelector(\"[data-corva-search]\"); if (!f) { return; }"
                                " var b = f.querySelector(\".corva-button\"); if (b) { b.type = \"submit\"; } })();</script></form>';");
    else
        output = QStringLiteral("echo CorvanelleSurface::container($surface);");
    if (drawer) {
        QStringList ids;
        for (const auto& list : lists)
            ids << list.into;
        // Drops the trailing ";" of whichever echo was chosen, so the detail script joins the same
        // echo as one more concatenated operand.
        output.chop(1);
        output += QStringLiteral(" . ") + SurfacePageHelpers::detailScriptOperand(ids, *drawer) + QStringLiteral(";");
    }
    body << output;
    if (editable)
        body << SurfacePageHelpers::editCardBlock(pagePath);

    // Sorted keys and escaped control characters: no line of the JSON can be
    // the nowdoc's closing marker.
    const QString surfaceJson = QString::fromUtf8(JsonFile::encode(surface, JsonFile::Style::pretty));
    QString text = QStringLiteral("<?php\nrequire_once __DIR__ . '/includes/app.php';\n"
                                  "require_once __DIR__ . '/assets/corvanelle-surface.php';\n");
    text += helpers + QStringLiteral("\n");
    // The record detail shows only the columns its list shows, so the surface comes before it.
    text += QStringLiteral("\n$appName = '") + PhpLiteral::singleQuotedBody(appName) + QStringLiteral("';\n");
    // The quoted nowdoc marker stops PHP from interpolating the JSON. json_decode is asked for
    // arrays and throws on bad JSON rather than returning null.
    text += QStringLiteral("$surface = json_decode(<<<'VARNELITH_SURFACE'\n") + surfaceJson
        + QStringLiteral("\nVARNELITH_SURFACE, true, 512, JSON_THROW_ON_ERROR);\n");
    text += fragment + QStringLiteral("\n");
    for (const QString& step : steps)
        text += step + QStringLiteral("\n");
    text += QStringLiteral("page($appName, function () use (") + captures.join(QStringLiteral(", "))
        + QStringLiteral(") {\n") + body.join(QLatin1Char('\n')) + QStringLiteral("\n});");

    // A std::set removes duplicates and sorts the ids, so the "into" array is stable. For example,
    // a list and a value both into "orders" plus a chart into "sales" give ["orders", "sales"].
    std::set<QString> ids;
    for (const auto& d : lists)
        ids.insert(d.into);
    for (const auto& d : values)
        ids.insert(d.into);
    for (const auto& d : charts)
        ids.insert(d.into);
    for (const auto& d : mutations)
        ids.insert(d.into);
    for (const auto& d : searches)
        ids.insert(d.into);
    json into = json::array();
    for (const QString& id : ids)
        into.push_back(id.toStdString());
    const QByteArray bindings = JsonFile::encode(json{{"into", into}}, JsonFile::Style::pretty) + '\n';

    // These names match pageFileName and bindingsFileName, which the readers use to find the files
    // again.
    return {GeneratedProjectFile{page == QStringLiteral("index") ? QStringLiteral("index.php") : page + QStringLiteral(".php"), text},
            GeneratedProjectFile{QStringLiteral("assets/bindings/") + page + QStringLiteral(".json"), QString::fromUtf8(bindings)}};
}

}  // namespace SurfacePage
