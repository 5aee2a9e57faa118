// The row bar, options menu, filter sheet and include switch: each change is
// saved at once and the page regenerated, re-rendered or reset.
#include "state/DesignFlow.h"

#include "common/FileError.h"
#include "common/JsonFile.h"
#include "project/AppProject.h"
#include "project/ProjectManager.h"
#include "state/AppState.h"
#include "state/PreviewSession.h"
#include "state/StatusText.h"
#include "surface/SurfacePageReaders.h"

#include <algorithm>

namespace {

// The view type a row gets before any picker sets one. unsetRow and a new primary row built in
// setRowOptions use it, and so does setRowDesign when it is given no view type.
const QString noView = QStringLiteral("none");

// A blank extra row: empty table, no view, and both optional fields empty. addRow appends one, and
// setRowDesign appends one when it is asked for the row one past the end.
PageDesign unsetRow() { return PageDesign{QString(), noView, std::nullopt, std::nullopt}; }

bool isEditor(const QString& viewType) { return viewType == QLatin1String("editor"); }

}  // namespace

// An empty column clears the column and the value together, whatever value is given, so a saved
// filter never has a value without a column. For example, ("", "x") resets both fields.
void DesignFlow::applyFilterOptions(ViewOptions& options, const QString& column, const QString& value)
{
    if (column.isEmpty()) {
        options.filterColumn.reset();
        options.filterValue.reset();
        return;
    }
    options.filterColumn = column;
    options.filterValue = value;
}

// Row 0 is the page's primary row and row n ≥ 1 is extra row n−1. Only the arguments that are
// given overwrite the row. Returns whether the page was written. It returns false for a missing
// app, a negative row, a row past the append slot or a failed store, and also when nothing needed
// writing.
bool DesignFlow::setRowDesign(const AppProject& project, const QString& page, const std::optional<QString>& table,
                              const std::optional<QString>& viewType, const std::optional<ViewOptions>& options,
                              int row)
{
    if (!m_app || row < 0)
        return false;
    // Read before the change, so a row that stops showing content can tell whether the page still
    // holds old content that must be blanked.
    const bool hadView = m_pageDesigns.contains(page) && showsContent(m_pageDesigns.value(page));
    // The message count before this change; addNotice receives it together with the store's notice
    // once the work is done.
    const int mark = saidCount();
    // The chart mark is never touched here: no picker sets it.
    const auto applyGiven = [&](PageDesign& target) {
        if (table)
            target.table = *table;
        if (viewType)
            target.viewType = *viewType;
        if (options)
            target.options = options;
    };

    if (row >= 1) {
        QList<PageDesign> extras = m_pageExtraDesigns.value(page);
        const qsizetype i = row - 1;
        // Rows cannot leave gaps. With 2 extras, row 3 gives i = 2 and appends a blank row, while
        // row 4 gives i = 3 and is refused.
        if (i > extras.size())
            return false;
        if (i == extras.size())
            extras << unsetRow();
        applyGiven(extras[i]);
        // A store that fails gives no notice, and the page is then left unrendered.
        const std::optional<QString> notice = storeExtraRows(project, page, extras);
        if (!notice)
            return false;
        const bool written = renderExtraRows(project, page);
        addNotice(mark, *notice);
        return written;
    }

    // A page without a saved primary row starts from the given table or, failing that, the page's
    // own name, with no view unless one is given.
    PageDesign primary = m_pageDesigns.contains(page)
                             ? m_pageDesigns.value(page)
                             : PageDesign{table.value_or(page), viewType.value_or(noView), std::nullopt, std::nullopt};
    applyGiven(primary);
    const std::optional<QString> notice = storePrimaryRow(project, page, primary);
    if (!notice)
        return false;
    bool written = false;
    // A row that shows content regenerates the page. The last argument is true only for the editor
    // view. A row that no longer shows content blanks the page only if it showed content before;
    // otherwise nothing is written and false is returned.
    if (showsContent(primary)) {
        written = generatePage(project, page, primary.table, primary.viewType, primary.chartMark,
                               isEditor(primary.viewType));
    } else if (hadView) {
        resetToBlankPage(project, page);
        written = true;
    }
    addNotice(mark, *notice);
    return written;
}

// Clears what the preview waits for, flushes a pending editor save, then overwrites the page file
// with the welcome source for this page and project.
void DesignFlow::resetToBlankPage(const AppProject& project, const QString& page)
{
    const QPointer<AppState> app = m_app;
    app->preview().setExpectSlug(std::nullopt);
    app->preview().setExpectSelectors({});
    // A waiting editor save would otherwise put the old page back on reload.
    app->flushPendingEditorSave();
    const QString source = AppState::welcomePageSource(page, project.name);
    // The row is already saved; a page that could not be blanked keeps its old text.
    JsonFile::writeAtomically(project.path() + QLatin1Char('/') + SurfacePage::pageFileName(page), source.toUtf8());
    // The preview always reloads, but the editor surface reloads only when the blanked page is the
    // one open.
    app->preview().requestReload();
    if (page == app->currentPage())
        app->reloadEditorSurface();
    say(QStringLiteral("Reset “%1” to a blank page.").arg(page));
}

// Appends a blank extra row and saves the list without rendering the page. Once the list holds
// maxExtraRows rows, it refuses and only says so.
void DesignFlow::addRow(const AppProject& project, const QString& page)
{
    QList<PageDesign> extras = m_pageExtraDesigns.value(page);
    if (extras.size() >= maxExtraRows) {
        say(QStringLiteral("A page keeps up to 6 dynamic content rows."));
        return;
    }
    extras << unsetRow();
    const int mark = saidCount();
    if (const std::optional<QString> notice = storeExtraRows(project, page, extras))
        addNotice(mark, *notice);
}

// Extra rows are numbered from 1 here. Row 0, a negative row or one past the end is ignored.
void DesignFlow::removeRow(const AppProject& project, const QString& page, int row)
{
    QList<PageDesign> extras = m_pageExtraDesigns.value(page);
    if (row < 1 || row > extras.size())
        return;
    extras.removeAt(row - 1);
    const int mark = saidCount();
    const std::optional<QString> notice = storeExtraRows(project, page, extras);
    // Memory already holds the shorter list, so the page follows it either way.
    renderExtraRows(project, page);
    // A failed store passes an empty notice.
    addNotice(mark, notice.value_or(QString()));
}

// The change runs on a copy of the row's options, which starts empty when the row has none, and is
// then stored. Unlike setRowDesign, a row past the end of the extras is ignored, never appended.
void DesignFlow::setRowOptions(const AppProject& project, const QString& page, int row,
                               const std::function<void(ViewOptions&)>& change)
{
    const int mark = saidCount();
    if (row >= 1) {
        QList<PageDesign> extras = m_pageExtraDesigns.value(page);
        const qsizetype i = row - 1;
        if (i >= extras.size())
            return;
        ViewOptions options = extras.at(i).options.value_or(ViewOptions{});
        change(options);
        extras[i].options = options;
        const std::optional<QString> notice = storeExtraRows(project, page, extras);
        if (!notice)
            return;
        renderExtraRows(project, page);
        addNotice(mark, *notice);
        return;
    }
    if (row < 0)
        return;
    // As in setRowDesign, a page without a primary row defaults to its own name as the table.
    PageDesign primary = m_pageDesigns.contains(page) ? m_pageDesigns.value(page)
                                                      : PageDesign{page, noView, std::nullopt, std::nullopt};
    ViewOptions options = primary.options.value_or(ViewOptions{});
    change(options);
    primary.options = options;
    const std::optional<QString> notice = storePrimaryRow(project, page, primary);
    if (!notice)
        return;
    // Only a row that shows content regenerates the page; otherwise the options are saved without
    // touching the page.
    if (showsContent(primary))
        generatePage(project, page, primary.table, primary.viewType, primary.chartMark, isEditor(primary.viewType));
    addNotice(mark, *notice);
}

void DesignFlow::setRowFilter(const AppProject& project, const QString& page, int row, const QString& column,
                              const QString& value)
{
    setRowOptions(project, page, row, [&](ViewOptions& options) { applyFilterOptions(options, column, value); });
}

void DesignFlow::removeRowFilter(const AppProject& project, const QString& page, int row)
{
    // An empty column makes applyFilterOptions drop both filter fields.
    setRowOptions(project, page, row, [](ViewOptions& options) { applyFilterOptions(options, QString(), QString()); });
}

// Sets the table's included flag in the schema and saves it. Including a table stops there.
// Excluding one also deletes the pages built on it, drops its designs and extra rows, saves both,
// and moves away from a deleted current page.
void DesignFlow::setTableIncluded(const AppProject& project, const QString& table, bool included)
{
    const QPointer<AppState> app = m_app;
    if (!app)
        return;
    const int mark = saidCount();
    QString notices;
    const auto collect = [&](const QString& notice) { notices = StatusText::withNotice(notices, notice); };

    // The change is made on a copy, and the whole schema is handed to setProjectDatabase. A table
    // that is not in the schema skips the save, but excluding it still removes its pages and
    // designs.
    DatabaseSchema schema = m_projectDatabase;
    const auto found = std::find_if(schema.tables.begin(), schema.tables.end(),
                                    [&](const DatabaseSchema::Table& t) { return t.name == table; });
    if (found != schema.tables.end()) {
        found->included = included;
        setProjectDatabase(schema);
        try {
            collect(m_projectDatabase.save(project));
        } catch (const std::exception& error) {
            // A failed schema save returns before any page is deleted.
            sayFailure(StatusText::errorDescription(error));
            return;
        }
    }
    if (included) {
        addNotice(mark, notices);
        return;
    }

    // The page named "index" is never deleted and its design is never dropped, even when it shows
    // this table.
    const QString index = QStringLiteral("index");
    QStringList doomed;
    for (auto it = m_pageDesigns.cbegin(); it != m_pageDesigns.cend(); ++it)
        if (it.key() != index && it.value().table == table)
            doomed << it.key();
    // A page named like the table but showing another table is not this table's page.
    const auto own = m_pageDesigns.constFind(table);
    // For example, with the table "orders": a page "orders" that shows "customers" is kept, while
    // a page "orders" with an empty table is deleted.
    const bool ownReadsOther = own != m_pageDesigns.cend() && !own.value().table.isEmpty() && own.value().table != table;
    if (table != index && !ownReadsOther && !doomed.contains(table))
        doomed << table;

    // A waiting editor save would otherwise write a deleted page back.
    app->flushPendingEditorSave();
    // A page that fails to delete does not stop the others. The failures are reported together,
    // and the page list is reread from the project in every case.
    QStringList failed;
    for (const QString& slug : std::as_const(doomed)) {
        try {
            // The store refuses "index", its own files and anything outside the project.
            ProjectManager::deletePage(slug, project);
        } catch (const FileError&) {
            failed << slug;
        }
    }
    if (!failed.isEmpty())
        sayFailure(QStringLiteral("Couldn’t delete page(s): %1.").arg(failed.join(QStringLiteral(", "))));
    app->setPages(ProjectManager::pages(project));

    // Keeps "index" and every design that shows another table.
    QMap<QString, PageDesign> designs;
    for (auto it = m_pageDesigns.cbegin(); it != m_pageDesigns.cend(); ++it)
        if (it.key() == index || it.value().table != table)
            designs.insert(it.key(), it.value());
    setPageDesigns(designs);

    QMap<QString, QList<PageDesign>> rows;
    bool rowsChanged = false;
    // For example, extra rows [orders, customers] become [customers], [orders] drops the page's
    // entry, and an entry that was already empty stays. rowsChanged saves the rows only when some
    // row went.
    for (auto it = m_pageExtraDesigns.cbegin(); it != m_pageExtraDesigns.cend(); ++it) {
        QList<PageDesign> kept;
        for (const PageDesign& row : it.value())
            if (row.table != table)
                kept << row;
        rowsChanged = rowsChanged || kept.size() != it.value().size();
        if (!kept.isEmpty())
            rows.insert(it.key(), kept);
        else if (it.value().isEmpty())
            rows.insert(it.key(), it.value());  // untouched: only a list this change emptied goes
    }
    setPageExtraDesigns(rows);
    // If saving the extra rows fails, the primary designs are not saved either.
    bool saved = true;
    if (rowsChanged) {
        try {
            collect(PageDesign::savePageRows(m_pageExtraDesigns, project));
        } catch (const std::exception& error) {
            sayFailure(QStringLiteral("Couldn’t update saved designs: ") + StatusText::errorDescription(error));
            saved = false;
        }
    }
    if (saved) {
        try {
            collect(PageDesign::savePageDesigns(m_pageDesigns, project));
        } catch (const std::exception& error) {
            sayFailure(QStringLiteral("Couldn’t update saved designs: ") + StatusText::errorDescription(error));
        }
    }

    // A deleted current page gives way to the first remaining page, or to "index" when none
    // remain. The preview then reloads and the new page is converted for editing.
    if (doomed.contains(app->currentPage())) {
        const QStringList pages = app->pages();
        app->setCurrentPage(pages.isEmpty() ? index : pages.first());
        app->preview().requestReload();
        app->convertCurrentPageForEditing();
    }
    addNotice(mark, notices);
}
