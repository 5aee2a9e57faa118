/*
 * Turns a page's primary design and its added designs into the rows the editor lists, and supplies
 * their titles, tooltips and choice lists. The primary row always comes first, even when there is
 * no primary design, followed by one row per extra in order, with indices counting from 0. The
 * mutators act on the active project's current page through the design state and do nothing when
 * no project is active.
 */
#include "ui/workspace/PageRows.h"

#include "data/DatabaseSchema.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"

namespace {
// The view type that means the row shows no view.
const QString noView = QStringLiteral("none");
}  // namespace

QList<PageRows::Row> PageRows::rows(const std::optional<PageDesign>& primary, const QList<PageDesign>& extras)
{
    QList<Row> result;
    // The primary row exists even with no design; then its design is empty and hasTable is false.
    Row first;
    first.index = 0;
    first.isPrimary = true;
    first.design = primary;
    first.hasTable = primary && !primary->table.isEmpty();
    first.isLast = extras.isEmpty();
    result << first;
    for (qsizetype i = 0; i < extras.size(); ++i) {
        Row extra;
        // Extras take indices from 1: with two extras the rows are 0, 1 and 2, and only row 2 is
        // last.
        extra.index = int(i) + 1;
        extra.isPrimary = false;
        extra.design = extras.at(i);
        extra.hasTable = !extras.at(i).table.isEmpty();
        extra.isLast = i + 1 == extras.size();
        result << extra;
    }
    for (Row& row : result) {
        // row.design is dereferenced only when hasTable holds, and hasTable is true only for a row
        // with a design.
        row.showsOptions = row.hasTable && row.design->viewType != noView;
        row.styleTitle = styleTitle(row.design, row.hasTable);
    }
    return result;
}

QString PageRows::styleTitle(const std::optional<PageDesign>& design, bool hasTable)
{
    if (!design || !hasTable)
        return QStringLiteral("None");
    const QString& viewType = design->viewType;
    if (viewType == QLatin1String("dashboard"))
        return QStringLiteral("Dashboard");
    if (viewType == QLatin1String("charts"))
        return QStringLiteral("Charts");
    if (viewType == QLatin1String("table"))
        return QStringLiteral("Table");
    if (viewType == QLatin1String("editor"))
        return QStringLiteral("Editor");
    // Any other view type, unknown ones included, shows as "None".
    return QStringLiteral("None");
}

// Index 0 gives "Component 1".
QString PageRows::title(const Row& row) { return QStringLiteral("Component %1").arg(row.index + 1); }

QString PageRows::titleToolTip(const Row& row)
{
    return row.isPrimary ? QStringLiteral("The page's primary view — cannot be removed")
                         : QStringLiteral("Added dynamic content");
}

QString PageRows::styleToolTip(const Row& row)
{
    if (!row.hasTable)
        return QStringLiteral("Choose a table first");
    return row.isPrimary ? QStringLiteral("The kind of view") : QStringLiteral("Added views show charts or a table");
}

QString PageRows::removeToolTip(const Row& row)
{
    return row.isPrimary ? QStringLiteral("The primary view cannot be removed — pick another table or style instead")
                         : QStringLiteral("Remove this row");
}

QList<PageRows::Choice> PageRows::tableChoices(const DatabaseSchema& schema)
{
    QList<Choice> choices{{QStringLiteral("None"), QString()}};
    for (const DatabaseSchema::Table& table : schema.tables) {
        // An absent flag counts as included; only an explicit false excludes.
        if (table.included == false || table.fields.isEmpty())
            continue;
        // The table's name serves as both title and stored value.
        choices << Choice{table.name, table.name};
    }
    return choices;
}

QList<PageRows::Choice> PageRows::styleChoices(bool isPrimary)
{
    QList<Choice> choices;
    // Only the primary row offers "None" and "Dashboard"; added rows choose between charts and a
    // table.
    if (isPrimary)
        choices << Choice{QStringLiteral("None"), noView} << Choice{QStringLiteral("Dashboard"), QStringLiteral("dashboard")};
    choices << Choice{QStringLiteral("Charts"), QStringLiteral("charts")}
            << Choice{QStringLiteral("Table"), QStringLiteral("table")};
    return choices;
}

void PageRows::chooseTable(AppState& state, int row, const QString& table)
{
    const std::optional<AppProject> project = state.activeProject();
    if (!project)
        return;
    // A row without a table cannot keep a view.
    const std::optional<QString> viewType = table.isEmpty() ? std::optional<QString>(noView) : std::nullopt;
    state.design().setRowDesign(*project, state.currentPage(), table, viewType, std::nullopt, row);
}

void PageRows::chooseStyle(AppState& state, int row, const QString& viewType)
{
    const std::optional<AppProject> project = state.activeProject();
    if (!project)
        return;
    // The table is passed as nullopt, so only the view type changes.
    state.design().setRowDesign(*project, state.currentPage(), std::nullopt, viewType, std::nullopt, row);
}

void PageRows::removeRow(AppState& state, int row)
{
    const std::optional<AppProject> project = state.activeProject();
    if (!project)
        return;
    state.design().removeRow(*project, state.currentPage(), row);
}

void PageRows::addRow(AppState& state)
{
    const std::optional<AppProject> project = state.activeProject();
    if (!project)
        return;
    state.design().addRow(*project, state.currentPage());
}
