// Generated data pages from page rows: the primary row's page, the sections
// of its extra rows, the write and what the preview must then find.
#include "state/DesignFlow.h"

#include "common/Logging.h"
#include "common/Text.h"
#include "data/DashboardGenerator.h"
#include "data/DashboardSections.h"
#include "project/AppProject.h"
#include "project/ProjectManager.h"
#include "state/AppState.h"
#include "state/PreviewSession.h"
#include "state/SourceStore.h"
#include "state/StatusText.h"
#include "surface/SurfacePageOperations.h"

#include <algorithm>

namespace {

// The view type of a row that shows nothing. showsContent treats it as empty, and regeneratePages
// skips it.
const QString noView = QStringLiteral("none");

// Returns a copy of the first table with that name, or nothing when the schema has none.
std::optional<DatabaseSchema::Table> findTable(const DatabaseSchema& schema, const QString& name)
{
    const auto it = std::find_if(schema.tables.cbegin(), schema.tables.cend(),
                                 [&](const DatabaseSchema::Table& t) { return t.name == name; });
    if (it == schema.tables.cend())
        return std::nullopt;
    return *it;
}

// The table record as the generator takes it: the row's style on the schema's table.
std::optional<DashboardGenerator::Output> generateRow(DatabaseSchema::Table table, const QString& viewType,
                                                      const std::optional<QString>& chartMark, bool editable,
                                                      const DashboardGenerator::Options& options)
{
    // The table is taken by value, so the row's view type and chart mark overwrite only this copy,
    // never the schema.
    table.viewType = viewType;
    table.chartMark = chartMark;
    return DashboardGenerator::generate(table, editable, options);
}

}  // namespace

bool DesignFlow::showsContent(const PageDesign& row) { return !row.table.isEmpty() && row.viewType != noView; }

// Memory is updated before the save, so the views show the row even when saving throws. The result
// is the save's notice, possibly empty, on success, and nothing on failure.
std::optional<QString> DesignFlow::storePrimaryRow(const AppProject& project, const QString& page,
                                                   const PageDesign& row)
{
    QMap<QString, PageDesign> designs = m_pageDesigns;
    designs.insert(page, row);
    setPageDesigns(designs);
    try {
        return PageDesign::savePageDesigns(m_pageDesigns, project);
    } catch (const std::exception& error) {
        // The row stays in memory, so the views already show it.
        sayFailure(StatusText::errorDescription(error));
        return std::nullopt;
    }
}

std::optional<QString> DesignFlow::storeExtraRows(const AppProject& project, const QString& page,
                                                  const QList<PageDesign>& rows)
{
    QMap<QString, QList<PageDesign>> all = m_pageExtraDesigns;
    // A page with no extra rows loses its entry rather than keeping an empty list.
    if (rows.isEmpty())
        all.remove(page);
    else
        all.insert(page, rows);
    setPageExtraDesigns(all);
    try {
        return PageDesign::savePageRows(m_pageExtraDesigns, project);
    } catch (const std::exception& error) {
        sayFailure(StatusText::errorDescription(error));
        return std::nullopt;
    }
}

// Every status text counts, so callers can compare saidCount before and after a step.
void DesignFlow::say(const QString& text)
{
    ++m_said;
    m_lastSaid = text;
    if (m_app)
        m_app->setStatusLine(text);
}

void DesignFlow::sayFailure(const QString& text)
{
    qCWarning(lcState).noquote() << text;
    say(text);
}

// mark is saidCount taken before the save. If anything was said since, the notice is appended to
// the current line; otherwise it stands alone. For example, mark 3 with a write failure said at
// count 4 gives that failure text followed by the notice.
void DesignFlow::addNotice(int mark, const QString& notice)
{
    if (notice.isEmpty() || !m_app)
        return;
    // The notice follows whatever the operation said after its save.
    const QString own = m_said != mark ? m_app->statusLine() : QString();
    say(StatusText::withNotice(own, notice));
}

QString DesignFlow::expectedSelector(const QString& viewType)
{
    // "table" expects a data grid, "charts" a chart, and any other view any of the three.
    if (viewType == QLatin1String("table"))
        return QStringLiteral(R"([data-corva-type="DataGrid"])");
    if (viewType == QLatin1String("charts"))
        return QStringLiteral(R"([data-corva-type="Chart"])");
    return QStringLiteral(
        R"([data-corva-type="DataGrid"], [data-corva-type="Chart"], [data-corva-type="Card"])");
}

bool DesignFlow::generatePage(const AppProject& project, const QString& page, const QString& table,
                              const QString& viewType, const std::optional<QString>& chartMark, bool editable)
{
    // The file on disk, not projectDatabase: it is what the page's PHP reads.
    const DatabaseSchema schema = DatabaseSchema::load(project).schema;
    const std::optional<DatabaseSchema::Table> found = findTable(schema, table);
    if (!found) {
        sayFailure(QStringLiteral("Can’t generate “%1” from “%2” — define at least one field first.").arg(page, table));
        return false;
    }
    // Options stored with an existing primary row are reused, so regenerating never loses them. A
    // page without a row gets none.
    const std::optional<ViewOptions> options =
        m_pageDesigns.contains(page) ? m_pageDesigns.value(page).options : std::nullopt;
    const auto output = generateRow(*found, viewType, chartMark, editable, options);
    if (!output) {
        sayFailure(QStringLiteral("Can’t generate “%1” from “%2”.").arg(page, table));
        return false;
    }
    // The options menu's settings stay with the row whatever is regenerated.
    const int mark = saidCount();
    const std::optional<QString> notice = storePrimaryRow(project, page, PageDesign{table, viewType, chartMark, options});
    // A failed save leaves the row in memory but does not write the page.
    if (!notice)
        return false;
    const bool written = applyDashboard(project, page, *output, viewType);
    addNotice(mark, *notice);
    return written;
}

// Editable only for the "editor" view. Every missing piece returns false without saying anything.
bool DesignFlow::renderExtraRows(const AppProject& project, const QString& page)
{
    if (!m_pageDesigns.contains(page))
        return false;
    const PageDesign primary = m_pageDesigns.value(page);
    if (!showsContent(primary))
        return false;
    const std::optional<DatabaseSchema::Table> found = findTable(DatabaseSchema::load(project).schema, primary.table);
    if (!found)
        return false;
    const auto output = generateRow(*found, primary.viewType, primary.chartMark,
                                    primary.viewType == QLatin1String("editor"), primary.options);
    if (!output)
        return false;
    return applyDashboard(project, page, *output, primary.viewType);
}

bool DesignFlow::applyDashboard(const AppProject& project, const QString& page,
                                const DashboardGenerator::Output& output, const QString& primaryViewType)
{
    // Copied into a local guard, and nothing happens once the state is gone.
    const QPointer<AppState> app = m_app;
    if (!app)
        return false;
    const DatabaseSchema schema = DatabaseSchema::load(project).schema;
    const QList<PageDesign> extras = m_pageExtraDesigns.value(page);
    QList<DashboardGenerator::Output> sections;
    for (qsizetype i = 0; i < extras.size(); ++i) {
        const PageDesign& row = extras.at(i);
        // Extra rows of the "dashboard" view, or rows without content, add no section.
        if (!showsContent(row) || row.viewType == QLatin1String("dashboard"))
            continue;
        const std::optional<DatabaseSchema::Table> found = findTable(schema, row.table);
        if (!found)
            continue;
        const auto generated = generateRow(*found, row.viewType, row.chartMark, false, row.options);
        if (!generated)
            continue;
        // Suffixes follow list positions, so a skipped row keeps its number.
        sections << DashboardGenerator::rowSection(*generated, QStringLiteral("-r%1").arg(i + 2));
    }
    const DashboardGenerator::Output merged = DashboardGenerator::merge(output, sections);

    // An edit still waiting for its debounce would otherwise be written over
    // the generated page by the editor reload below.
    app->flushPendingEditorSave();
    try {
        SurfacePage::writeDashboard(merged, project, page);
    } catch (const std::exception& error) {
        sayFailure(StatusText::errorDescription(error));
        return false;
    }

    // The write may have created the page file, so the page list and the active project's sources
    // are refreshed.
    app->setPages(ProjectManager::pages(project));
    if (const std::optional<AppProject> active = app->activeProject())
        app->sources().reload(*active);

    // The primary row's selector comes first, then each distinct one from the extras. For example,
    // primary "table" with extras "charts" and "table" gives the data grid selector and then the
    // chart selector.
    QStringList selectors{expectedSelector(primaryViewType)};
    for (const PageDesign& row : extras) {
        if (!showsContent(row))
            continue;
        const QString selector = expectedSelector(row.viewType);
        if (!selectors.contains(selector))
            selectors << selector;
    }
    app->preview().setExpectSlug(page);
    app->preview().setExpectSelectors(selectors);
    app->preview().setExpectRefreshed(false);

    // Only the current page reloads the preview and the editor now. Other pages rely on the
    // expectations set above.
    if (page == app->currentPage()) {
        app->preview().requestReload();
        app->reloadEditorSurface();
    }
    return true;
}

// Returns the written slugs and the last failure text; the failure is also set when no page uses
// the table.
DesignFlow::Regeneration DesignFlow::regeneratePages(const AppProject& project, const QString& table,
                                                     bool forceEditable)
{
    Regeneration result;
    QStringList slugs;
    for (auto it = m_pageDesigns.cbegin(); it != m_pageDesigns.cend(); ++it)
        if (it.value().table == table && it.value().viewType != noView)
            slugs << it.key();
    // No page uses this table, so the message is said and also reported as the failure.
    if (slugs.isEmpty()) {
        say(QStringLiteral("No view assigned for “%1” — assign one in the Preview section.").arg(table));
        result.failure = m_lastSaid;
        return result;
    }
    std::sort(slugs.begin(), slugs.end(),
              [](const QString& a, const QString& b) { return Text::codePointCompare(a, b) < 0; });
    // Each page is generated from its row as it stood when this began.
    const QMap<QString, PageDesign> matched = m_pageDesigns;
    for (const QString& slug : std::as_const(slugs)) {
        const PageDesign row = matched.value(slug);
        // A page that returns false without saying anything, for example when the state is gone,
        // is not recorded as a failure.
        const int mark = saidCount();
        if (generatePage(project, slug, row.table, row.viewType, row.chartMark,
                         forceEditable || row.viewType == QLatin1String("editor")))
            result.written << slug;
        else if (saidCount() != mark)
            result.failure = m_lastSaid;
    }
    return result;
}
