/*
 * Builds the view-options menu of one row as a tree of plain nodes, with no widgets. derive reads
 * the fields of the row's table from the schema to find its column roles: all columns, the first
 * date column, the text columns and the numeric columns. It combines these with the view type and
 * the stored options. build then picks sections from those roles. Each choice is marked with a
 * check when it matches the stored option, and it carries a function that rewrites ViewOptions.
 * updateRowOptions applies such a function to the current page of the active project through
 * DesignFlow.
 */
#include "ui/workspace/RowOptionsMenu.h"

#include "data/DashboardRules.h"
#include "data/DatabaseSchema.h"
#include "data/PageDesign.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"

#include <algorithm>
#include <array>

namespace {

using Node = RowOptionsMenu::Node;
using Change = std::function<void(ViewOptions&)>;
using FT = DatabaseSchema::FieldType;

// Time-range choices in days; each one becomes a "Last N days" entry.
constexpr std::array<qint64, 4> dayCounts{7, 30, 90, 365};
// Row-limit choices, each offered as "N rows".
constexpr std::array<qint64, 4> rowLimits{50, 100, 250, 500};
// How many leading table columns count as shown when no visible-column list is stored; it matches
// the "Auto (first 8)" label.
constexpr int autoColumnCount = 8;

QString humanize(const QString& column) { return DashboardGenerator::humanize(column); }

// A selectable entry, prefixed with a check when current; for example, current true and "Line"
// give "✓ Line".
Node choice(bool current, const QString& text, Change change)
{
    Node node;
    node.kind = Node::Kind::choice;
    node.title = RowOptionsMenu::checkPrefix(current) + text;
    node.change = std::move(change);
    return node;
}

Node submenu(const QString& title, QList<Node> children, const QString& toolTip = {})
{
    Node node;
    node.kind = Node::Kind::submenu;
    node.title = title;
    node.toolTip = toolTip;
    node.children = std::move(children);
    return node;
}

// A choice that sets one optional field to a value, or clears it.
template <typename T>
Node setting(std::optional<T> ViewOptions::*field, const ViewOptions& options, const QString& text,
             std::optional<T> value)
{
    // Marked current when the stored optional equals the offered one, so a nullopt entry
    // ("Default", "All time") is checked exactly when nothing is stored. The lambda copies the
    // member pointer and the value.
    return choice(options.*field == value, text, [field, value](ViewOptions& o) { o.*field = value; });
}

// Overload for a plain value, wrapped into an optional. Calls passing std::nullopt must name T
// explicitly, because T can't be deduced from nullopt.
template <typename T>
Node setting(std::optional<T> ViewOptions::*field, const ViewOptions& options, const QString& text, T value)
{
    return setting(field, options, text, std::optional<T>(std::move(value)));
}

Node timeRangeMenu(const ViewOptions& o)
{
    QList<Node> items{setting<qint64>(&ViewOptions::timeRange, o, QStringLiteral("All time"), std::nullopt)};
    for (qint64 days : dayCounts)
        items << setting(&ViewOptions::timeRange, o, QStringLiteral("Last %1 days").arg(days), days);
    return submenu(QStringLiteral("Time range"), items);
}

Node rowsMenu(const ViewOptions& o)
{
    QList<Node> items{setting<qint64>(&ViewOptions::rowLimit, o, QStringLiteral("Default (200)"), std::nullopt)};
    for (qint64 limit : rowLimits)
        items << setting(&ViewOptions::rowLimit, o, QStringLiteral("%1 rows").arg(limit), limit);
    return submenu(QStringLiteral("Rows"), items);
}

// Sort orders are stored as "column:DESC" or "column:ASC"; for a date column "created", "Newest …
// first" stores "created:DESC". Date sorts need a date column and A–Z sorts need a text column.
// The first entry clears the order.
Node sortMenu(const ViewOptions& o, const RowOptionsMenu::Derived& d)
{
    QList<Node> items{
        setting<QString>(&ViewOptions::sortOrder, o, QStringLiteral("Recent inserts first"), std::nullopt)};
    if (d.dateColumn) {
        const QString label = humanize(*d.dateColumn);
        items << setting(&ViewOptions::sortOrder, o, QStringLiteral("Newest %1 first").arg(label),
                         *d.dateColumn + QStringLiteral(":DESC"))
              << setting(&ViewOptions::sortOrder, o, QStringLiteral("Oldest %1 first").arg(label),
                         *d.dateColumn + QStringLiteral(":ASC"));
    }
    if (d.firstTextColumn) {
        const QString label = humanize(*d.firstTextColumn);
        items << setting(&ViewOptions::sortOrder, o, label + QStringLiteral(" A–Z"),
                         *d.firstTextColumn + QStringLiteral(":ASC"))
              << setting(&ViewOptions::sortOrder, o, label + QStringLiteral(" Z–A"),
                         *d.firstTextColumn + QStringLiteral(":DESC"));
    }
    return submenu(QStringLiteral("Sort"), items);
}

Node columnsMenu(const ViewOptions& o, const RowOptionsMenu::Derived& d)
{
    QList<Node> items{
        setting<QStringList>(&ViewOptions::visibleColumns, o, QStringLiteral("Auto (first 8)"), std::nullopt)};
    // Unticking the only shown column gives nullopt from toggledColumns, so that choice falls back
    // to the automatic columns instead of storing an empty list.
    for (const QString& column : d.rowColumns) {
        // The roles as built: a toggle works on the list the user saw marked.
        const std::optional<QStringList> toggled =
            RowOptionsMenu::toggledColumns(d.shownColumns, d.rowColumns, column);
        // Checked when the column is among the shown ones; without a stored list, these are the
        // table's first eight columns.
        items << choice(d.shownColumns.contains(column), humanize(column),
                        [toggled](ViewOptions& options) { options.visibleColumns = toggled; });
    }
    return submenu(QStringLiteral("Columns"), items);
}

Node dateFormatMenu(const ViewOptions& o)
{
    // Clearing the format keeps dates as stored; the other choices store short keys, and their
    // labels show one sample date in each format.
    return submenu(QStringLiteral("Date format"),
                   {setting<QString>(&ViewOptions::dateFormat, o, QStringLiteral("As stored (2026-07-01)"), std::nullopt),
                    setting(&ViewOptions::dateFormat, o, QStringLiteral("1 Jul 2026"), QStringLiteral("human")),
                    setting(&ViewOptions::dateFormat, o, QStringLiteral("01/07/2026"), QStringLiteral("dmy")),
                    setting(&ViewOptions::dateFormat, o, QStringLiteral("07/01/2026"), QStringLiteral("mdy"))});
}

Node kpisMenu(const ViewOptions& o, const RowOptionsMenu::Derived& d)
{
    QList<Node> items{setting<QString>(&ViewOptions::kpiMode, o, QStringLiteral("Auto"), std::nullopt),
                      setting(&ViewOptions::kpiMode, o, QStringLiteral("Count only"), QStringLiteral("count")),
                      setting(&ViewOptions::kpiMode, o, QStringLiteral("None"), QStringLiteral("none"))};
    // The total-field submenu exists only with numeric columns; each entry stores "sum:" plus the
    // column, e.g. "sum:price".
    if (!d.numericColumns.isEmpty()) {
        QList<Node> totals{
            setting<QString>(&ViewOptions::kpiMeasure, o, QStringLiteral("Auto (first numeric)"), std::nullopt)};
        for (const QString& column : d.numericColumns)
            totals << setting(&ViewOptions::kpiMeasure, o, humanize(column), QStringLiteral("sum:") + column);
        items << submenu(QStringLiteral("Total field"), totals);
    }
    return submenu(QStringLiteral("KPIs"), items);
}

Node chartVisibilityMenu(const ViewOptions& o)
{
    // An unset chartHidden counts as shown, so "Shown" is checked when chartHidden is false or
    // absent; choosing it stores false rather than clearing the field.
    const bool hidden = o.chartHidden == true;
    return submenu(QStringLiteral("Chart"),
                   {choice(!hidden, QStringLiteral("Shown"), [](ViewOptions& v) { v.chartHidden = false; }),
                    choice(hidden, QStringLiteral("Hidden"), [](ViewOptions& v) { v.chartHidden = true; })});
}

// Adds chart controls only when derive decided the chart section is shown. The mark, bucket and
// split menus follow the effective kind, not the stored one. For example, a table with a date
// column and no stored kind gets the time menus.
void appendChartSections(QList<Node>& items, const ViewOptions& o, const RowOptionsMenu::Derived& d)
{
    if (!d.chartSectionShown)
        return;
    // The time/category switch is offered only when both kinds can be drawn, which needs a date
    // column and a text column.
    if (d.dateColumn && d.firstTextColumn) {
        // A missing kind counts as time here. This agrees with effectiveChartKind, because this
        // branch requires a date column.
        const bool time = !o.chartKind || *o.chartKind == QLatin1String("time");
        items << submenu(QStringLiteral("Chart"),
                         {choice(time, QStringLiteral("Time series"),
                                 [](ViewOptions& v) { v.chartKind = QStringLiteral("time"); }),
                          choice(o.chartKind == QStringLiteral("category"), QStringLiteral("By category"),
                                 [](ViewOptions& v) { v.chartKind = QStringLiteral("category"); })});
    }
    // A stored kind of "time" on a table without a date column falls through to the category menus
    // when a text column exists.
    if (d.effectiveChartKind == QLatin1String("time") && d.dateColumn) {
        items << submenu(QStringLiteral("Chart type"),
                         {setting<QString>(&ViewOptions::timeMark, o, QStringLiteral("Default"), std::nullopt),
                          setting(&ViewOptions::timeMark, o, QStringLiteral("Area"), QStringLiteral("area")),
                          setting(&ViewOptions::timeMark, o, QStringLiteral("Line"), QStringLiteral("line")),
                          setting(&ViewOptions::timeMark, o, QStringLiteral("Bars"), QStringLiteral("bar")),
                          setting(&ViewOptions::timeMark, o, QStringLiteral("Sparkline"), QStringLiteral("sparkline")),
                          setting(&ViewOptions::timeMark, o, QStringLiteral("Stacked bars"),
                                  QStringLiteral("stacked-bar"))});
        items << submenu(QStringLiteral("Time bucket"),
                         {setting<QString>(&ViewOptions::timeBucket, o, QStringLiteral("Auto (day)"), std::nullopt),
                          setting(&ViewOptions::timeBucket, o, QStringLiteral("Week"), QStringLiteral("week")),
                          setting(&ViewOptions::timeBucket, o, QStringLiteral("Month"), QStringLiteral("month"))});
        // Splitting needs a text column to split by; the first entry clears it.
        if (!d.textColumns.isEmpty()) {
            QList<Node> splits{setting<QString>(&ViewOptions::splitBy, o, QStringLiteral("No split"), std::nullopt)};
            for (const QString& column : d.textColumns)
                splits << setting(&ViewOptions::splitBy, o, humanize(column), column);
            items << submenu(QStringLiteral("Split by"), splits, RowOptionsMenu::splitByToolTip);
        }
    } else if (d.firstTextColumn) {
        items << submenu(QStringLiteral("Chart type"),
                         {setting<QString>(&ViewOptions::categoryMark, o, QStringLiteral("Default"), std::nullopt),
                          setting(&ViewOptions::categoryMark, o, QStringLiteral("Bars"), QStringLiteral("bar")),
                          setting(&ViewOptions::categoryMark, o, QStringLiteral("Donut"), QStringLiteral("donut"))});
        items << submenu(QStringLiteral("Categories"),
                         {setting<qint64>(&ViewOptions::topN, o, QStringLiteral("All"), std::nullopt),
                          setting<qint64>(&ViewOptions::topN, o, QStringLiteral("Top 5"), 5),
                          setting<qint64>(&ViewOptions::topN, o, QStringLiteral("Top 10"), 10)});
    }
    // Each numeric column gives a sum and an average choice, e.g. column "price" yields
    // "sum:price" and "avg:price"; "Count of rows" clears the measure.
    if (!d.numericColumns.isEmpty()) {
        QList<Node> measures{setting<QString>(&ViewOptions::measure, o, QStringLiteral("Count of rows"), std::nullopt)};
        for (const QString& column : d.numericColumns) {
            const QString label = humanize(column);
            measures << setting(&ViewOptions::measure, o, QStringLiteral("Sum of ") + label, QStringLiteral("sum:") + column)
                     << setting(&ViewOptions::measure, o, QStringLiteral("Average ") + label,
                                QStringLiteral("avg:") + column);
        }
        items << submenu(QStringLiteral("Measure"), measures);
    }
}

}  // namespace

// Reads the fields of the first table whose name matches the design's table. Field order decides
// the first date and first text column. With no match, every list stays empty and the optional
// columns stay unset, which hides most sections in build.
RowOptionsMenu::Derived RowOptionsMenu::derive(const DatabaseSchema& schema, const PageDesign& design)
{
    Derived d;
    // Missing options are treated as a ViewOptions with every field unset.
    const ViewOptions options = design.options.value_or(ViewOptions{});
    const auto table = std::find_if(schema.tables.cbegin(), schema.tables.cend(),
                                    [&](const DatabaseSchema::Table& t) { return t.name == design.table; });
    if (table != schema.tables.cend()) {
        for (const DatabaseSchema::Field& field : table->fields) {
            d.rowColumns << field.name;
            if ((field.type == FT::date || field.type == FT::datetime) && !d.dateColumn)
                d.dateColumn = field.name;
            if (field.type == FT::text) {
                d.textColumns << field.name;
                if (!d.firstTextColumn)
                    d.firstTextColumn = field.name;
            }
            if (field.type == FT::number)
                d.numericColumns << field.name;
        }
    }
    d.isChartsView = design.viewType == QLatin1String("charts");
    d.isDashboardView = design.viewType == QLatin1String("dashboard");
    // The chart section needs a charts view, or a dashboard whose chart isn't hidden. It also
    // needs a date or text column to plot by.
    d.chartSectionShown = (d.isChartsView || (d.isDashboardView && options.chartHidden != true))
                          && (d.dateColumn || d.firstTextColumn);
    // A stored list is used as it stands; without one, a 10-column table shows its first 8.
    d.shownColumns = options.visibleColumns ? *options.visibleColumns : d.rowColumns.mid(0, autoColumnCount);
    d.activeOptionCount = activeOptionCount(design.options);
    // A stored kind wins; otherwise the kind is time when a date column exists, else category.
    d.effectiveChartKind = options.chartKind ? *options.chartKind
                                             : (d.dateColumn ? QStringLiteral("time") : QStringLiteral("category"));
    return d;
}

// Sections go in this order: filter, time range, then rows, sort, columns and date format for
// non-chart views, then the dashboard's KPIs and chart visibility, then the chart sections.
QList<RowOptionsMenu::Node> RowOptionsMenu::build(const DatabaseSchema& schema, const PageDesign& design, int row)
{
    Q_UNUSED(row);  // the drawing hands the row to the filter sheet and the store
    const Derived d = derive(schema, design);
    const ViewOptions o = design.options.value_or(ViewOptions{});
    QList<Node> items;
    // The filter entry appears only with a text column to filter on. It is a filter node, which
    // RowOptionsButton turns into an action that opens the filter sheet.
    if (!d.textColumns.isEmpty()) {
        Node filter;
        filter.kind = Node::Kind::filter;
        const bool filtered = o.filterColumn.has_value();
        // A set filter column gives "✓ Filter •…"; otherwise the title is "Filter…".
        filter.title = checkPrefix(filtered) + QStringLiteral("Filter") + (filtered ? QStringLiteral(" •") : QString())
                       + QStringLiteral("…");
        filter.toolTip = filterToolTip;
        items << filter;
    }
    if (d.dateColumn)
        items << timeRangeMenu(o);
    if (!d.isChartsView) {
        items << rowsMenu(o);
        if (d.dateColumn || d.firstTextColumn)
            items << sortMenu(o, d);
        if (!d.rowColumns.isEmpty())
            items << columnsMenu(o, d);
        if (d.dateColumn)
            items << dateFormatMenu(o);
    }
    if (d.isDashboardView) {
        items << kpisMenu(o, d);
        items << chartVisibilityMenu(o);
    }
    appendChartSections(items, o, d);
    return items;
}

// Counts 15 options by presence alone, so one set to a default-looking value still counts; a
// stored rowLimit and sortOrder give 2. No stored options give 0.
int RowOptionsMenu::activeOptionCount(const std::optional<ViewOptions>& options)
{
    if (!options)
        return 0;
    const ViewOptions& o = *options;
    // chartHidden and filterValue are left out: the filter counts once, by
    // its column, and hiding the chart is a visibility, not a tweak.
    const bool set[] = {o.rowLimit.has_value(),    o.sortOrder.has_value(),    o.measure.has_value(),
                        o.timeBucket.has_value(),  o.topN.has_value(),         o.kpiMode.has_value(),
                        o.kpiMeasure.has_value(),  o.timeRange.has_value(),    o.dateFormat.has_value(),
                        o.timeMark.has_value(),    o.categoryMark.has_value(), o.chartKind.has_value(),
                        o.splitBy.has_value(),     o.filterColumn.has_value(), o.visibleColumns.has_value()};
    return int(std::count(std::begin(set), std::end(set), true));
}

QString RowOptionsMenu::label(int count)
{
    // Any count below one gives the plain label; 3 gives "Options •3".
    return count < 1 ? QStringLiteral("Options") : QStringLiteral("Options •%1").arg(count);
}

QString RowOptionsMenu::checkPrefix(bool current) { return current ? QStringLiteral("✓ ") : QString(); }

// Example: table columns a, b, c, d with [c, a] shown. Toggling b gives [c, a, b], which is stored
// in table order as [a, b, c]. Names not in rowColumns are dropped from the stored list.
std::optional<QStringList> RowOptionsMenu::toggledColumns(const QStringList& shownColumns,
                                                          const QStringList& rowColumns, const QString& column)
{
    QStringList list = shownColumns;
    const qsizetype at = list.indexOf(column);
    if (at >= 0)
        list.removeAt(at);
    else
        list << column;
    if (list.isEmpty())
        return std::nullopt;
    QStringList stored;
    for (const QString& name : rowColumns)
        if (list.contains(name))
            stored << name;
    return stored;
}

void RowOptionsMenu::updateRowOptions(AppState& state, int row, const std::function<void(ViewOptions&)>& change)
{
    // The page and project are read when the choice is picked, not when the menu was built, so the
    // change lands on whatever page is current then.
    const QString page = state.currentPage();
    const std::optional<AppProject> project = state.activeProject();
    if (!project)
        return;
    state.design().setRowOptions(*project, page, row, change);
}
