/*
 * Builds a page for one database table: a JSON tree of UI nodes plus the data declarations that
 * tell the page's PHP what to fetch and into which node. generate keeps only the columns with
 * identifier names, sorts them into numbers, texts and dates, and records the shared facts in a
 * Page. The section builders read that Page, append nodes to the tree and push matching
 * declarations into the Output lists. The tree then becomes the surface, and databaseObject adds
 * the declarations to it. Every node id goes through nodeId, which keeps long ids within the
 * length limit.
 */
#include "data/DashboardGenerator.h"

#include <QCryptographicHash>

using nlohmann::json;
using Field = DatabaseSchema::Field;
using FieldType = DatabaseSchema::FieldType;

namespace DashboardGenerator {

namespace {

std::string s(const QString& text) { return text.toStdString(); }

// Every member value becomes a JSON string; callers add children and other non-string members
// afterwards.
json node(const char* type, const QString& id, std::initializer_list<std::pair<const char*, QString>> members)
{
    json n{{"type", type}, {"id", s(id)}};
    for (const auto& [key, value] : members)
        n[key] = s(value);
    return n;
}

QStringList namesOf(const QList<Field>& fields)
{
    QStringList names;
    for (const Field& f : fields)
        names << f.name;
    return names;
}

bool isDate(const Field& f) { return f.type == FieldType::date || f.type == FieldType::datetime; }

// Everything the sections below share about one page.
struct Page {
    // t holds the table name and T its humanize form, as generate sets them; t starts every node
    // id.
    QString t, T;
    QString viewType;  // "dashboard", "charts", "table" or "editor"
    bool editable = false;
    QList<Field> fields, numbers, texts, dates;
    // category is the first text column and date the first date or datetime column, as generate
    // picks them.
    std::optional<QString> category, date;
    std::optional<Filter> filter;
    std::optional<qint64> range;

    // Ids put the table first: table "orders" with rest "grid" gives "orders-grid", cut to length
    // by nodeId.
    QString id(const QString& rest) const { return nodeId(t + u'-' + rest); }
    // A column named "count" or "last" would take the id of the count or the
    // last card; such card ids get a "col-" infix (no column holds "-").
    QString kpiId(const QString& column) const
    {
        if (column == u"count" || column == u"last")
            return id(QStringLiteral("kpi-col-") + column);
        return id(QStringLiteral("kpi-") + column);
    }
    ValueDecl value(const QString& into, const QString& aggregate, const std::optional<QString>& column) const
    {
        // Fields in declaration order are into, table, aggregate, column, then the page date as
        // range column and the page range. into is left empty for the caller to fill.
        ValueDecl decl{into, t, aggregate, column, date, range};
        if (filter) {
            decl.filterColumn = filter->column;
            decl.filterValue = filter->value;
        }
        return decl;
    }
};

void kpiCards(const Page& p, const Options& options, json& cards, QList<ValueDecl>& values)
{
    // Each card node and its declaration share one id, so the fetched value lands in that card.
    auto card = [&](const QString& id, const QString& title, const QString& value, ValueDecl decl) {
        cards.push_back(node("Card", id, {{"title", title}, {"value", value}}));
        decl.into = id;
        values << decl;
    };
    const KpiMode mode = kpiMode(options);
    if (mode == KpiMode::none)
        return;
    // The count card comes first whenever KPIs are on, and KpiMode::count stops after it.
    card(p.id(QStringLiteral("kpi-count")), QStringLiteral("Total ") + p.T, QStringLiteral("@count(%1)").arg(p.t),
         p.value({}, QStringLiteral("count"), std::nullopt));
    if (mode == KpiMode::count)
        return;

    const Measure chosen = measure(options ? options->kpiMeasure : std::nullopt, namesOf(p.numbers));
    std::optional<QString> m;
    QString a;
    // The chosen measure wins; otherwise the first number column is summed. With no number column,
    // no measure card is made.
    if (chosen.column) {
        m = chosen.column;
        a = chosen.aggregate;
    } else if (!p.numbers.isEmpty()) {
        m = p.numbers.first().name;
        a = QStringLiteral("sum");
    }
    if (m) {
        const QString M = humanize(*m);
        // The title reads "Average X" for avg and "X total" for any other aggregate. Example:
        // column "amount" with sum on table "orders" gives the value "@sum(orders.amount)".
        card(p.kpiId(*m), a == u"avg" ? QStringLiteral("Average ") + M : M + QStringLiteral(" total"),
             QStringLiteral("@%1(%2.%3)").arg(a, p.t, *m), p.value({}, a, m));
        // A table with exactly one number column also gets that column's average, under the same
        // id with "-avg" added.
        if (p.numbers.size() == 1)
            card(nodeId(p.kpiId(*m) + QStringLiteral("-avg")), QStringLiteral("Average ") + M,
                 QStringLiteral("@avg(%1.%2)").arg(p.t, *m), p.value({}, QStringLiteral("avg"), m));
    }
    // The last-date card is added only while three or fewer cards exist. Unlike the others, its
    // declaration carries no range and no filter.
    if (p.date && cards.size() <= 3)
        card(p.id(QStringLiteral("kpi-last")), QStringLiteral("Last ") + humanize(*p.date),
             QStringLiteral("@max(%1.%2)").arg(p.t, *p.date),
             ValueDecl{{}, p.t, QStringLiteral("max"), p.date, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    // Remaining number columns add sums until four cards exist, skipping the column already shown.
    // Example: count, total and average make three, so the last-date card still fits and then the
    // loop adds nothing.
    for (const Field& n : p.numbers) {
        if (cards.size() >= 4)
            break;
        if (m && n.name == *m)
            continue;
        card(p.kpiId(n.name), humanize(n.name) + QStringLiteral(" total"), QStringLiteral("@sum(%1.%2)").arg(p.t, n.name),
             p.value({}, QStringLiteral("sum"), n.name));
    }
}

std::optional<json> chart(const Page& p, const Options& options, const QString& chartMark, QList<ChartDecl>& charts)
{
    // "none" gives no chart, "time" builds a time series, and any other kind builds a category
    // chart.
    const QString kind = chartKind(options, p.category, p.date);
    if (kind == u"none")
        return std::nullopt;
    const Measure chosen = measure(options ? options->measure : std::nullopt, namesOf(p.numbers));
    std::optional<QString> valueColumn = chosen.column;
    QString aggregate = chosen.aggregate;
    std::optional<QString> n;
    // The same fallback as the cards applies: without a chosen column the first number column is
    // summed. With neither, the measure's own aggregate is kept and no value column is set.
    if (!chosen.column && !p.numbers.isEmpty()) {
        n = p.numbers.first().name;
        valueColumn = n;
        aggregate = QStringLiteral("sum");
    }
    ChartDecl decl{{}, p.t, {}, valueColumn, aggregate};
    decl.range = p.range;
    if (p.filter) {
        decl.filterColumn = p.filter->column;
        decl.filterValue = p.filter->value;
    }

    if (kind == u"time") {
        // The time branch dereferences p.date, so it needs a date column.
        const QString d = *p.date, D = humanize(d);
        const QString bucket = timeBucket(options);
        const auto split = splitColumn(options, DatabaseSchema::Table{p.t, p.fields, {}, {}, {}});
        QString label;
        // Label example: no chosen measure, first number "amount", bucket "week" and no split give
        // humanized amount plus " per week". With bucket "date" the label is humanized amount plus
        // " over time".
        if (chosen.column)
            label = measureLabel(chosen, {});
        else if (n)
            label = humanize(*n) + (bucket == u"date" ? QStringLiteral(" over time") : QString());
        else
            label = bucket == u"date" ? D + QStringLiteral(" activity") : p.T;
        if (split)
            label += QStringLiteral(" by ") + humanize(*split);
        if (bucket == u"week")
            label += QStringLiteral(" per week");
        else if (bucket == u"month")
            label += QStringLiteral(" per month");
        // A timeMark choice wins; otherwise a split series is drawn as lines and a single series
        // as an area.
        const QString mark =
            timeMark(options, chartMark).value_or(split ? QStringLiteral("line") : QStringLiteral("area"));
        decl.into = p.id(QStringLiteral("time"));
        decl.labelColumn = d;
        decl.bucket = bucket;
        // The range applies to the same date column the x axis uses.
        decl.rangeColumn = d;
        decl.split = split.value_or(QString());
        charts << decl;
        return node("Chart", decl.into, {{"label", label}, {"mark", mark}, {"x", D}});
    }

    // The category branch dereferences p.category, so it needs a text column.
    const QString c = *p.category, C = humanize(c);
    const QString mark = categoryMark(options, chartMark);
    const auto top = topN(options, mark);
    QString label = chosen.column ? measureLabel(chosen, {}) : n ? humanize(*n) : p.T;
    label += QStringLiteral(" by ") + C;
    label = appendingTop(top, label);
    decl.into = p.id(QStringLiteral("chart"));
    decl.labelColumn = c;
    decl.top = top;
    // The range column is the page date even here, and is unset when the table has no date column.
    decl.rangeColumn = p.date;
    charts << decl;
    return node("Chart", decl.into, {{"label", label}, {"mark", mark}, {"x", C}});
}

json entryForm(const Page& p, std::optional<FormBinding>& binding)
{
    json children = json::array();
    FormBinding bound{p.t, {}, {}};
    for (qsizetype i = 0; i < p.fields.size(); ++i) {
        const Field& f = p.fields[i];
        // Every required column is listed, including those past the eighth.
        if (f.required)
            bound.requiredInputs << f.name;
        // The first eight columns, and every required one: an insert that
        // needs a value the form cannot give could never succeed.
        if (i >= 8 && !f.required)
            continue;
        const QString id = p.id(QStringLiteral("f-") + f.name), label = humanize(f.name);
        // Booleans become switches, numbers become numeric inputs and anything else a plain text
        // input. Each shown input maps to the column of the same name.
        if (f.type == FieldType::boolean)
            children.push_back(node("Switch", id, {{"label", label}, {"name", f.name}}));
        else if (f.type == FieldType::number)
            children.push_back(node("Field", id, {{"label", label}, {"name", f.name}, {"control", QStringLiteral("input")},
                                                  {"inputType", QStringLiteral("number")}}));
        else
            children.push_back(node("Field", id, {{"label", label}, {"name", f.name}, {"control", QStringLiteral("input")}}));
        bound.map.insert(f.name, f.name);
    }
    children.push_back(node("Button", p.id(QStringLiteral("add")),
                            {{"label", QStringLiteral("Add ") + p.T}, {"variant", QStringLiteral("primary")}}));
    // The binding is written through the out parameter, replacing any earlier value.
    binding = bound;
    json form = node("Cluster", p.id(QStringLiteral("form")), {});
    form["children"] = std::move(children);
    return form;
}

}  // namespace

QString nodeId(const QString& id)
{
    // Ids within the limit pass unchanged. A longer id keeps maxNodeIdLength - 9 characters, then
    // a "-" and the first eight hex digits of the SHA-1 of the whole id, so the result is exactly
    // maxNodeIdLength long. Ids that share a long start are told apart by the hash.
    if (id.size() <= maxNodeIdLength)
        return id;
    const QByteArray hash = QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    return id.left(maxNodeIdLength - 9) + u'-' + QString::fromLatin1(hash);
}

QString pageDescription(const QString& table, bool editable, std::optional<qint64> range)
{
    QString text = editable ? QStringLiteral("Overview and data editor for the ") : QStringLiteral("Live view of the ");
    text += table + QStringLiteral(" table");
    // Example: table "orders" with range 30 gives "Live view of the orders table — last 30 days."
    if (range)
        return text + QStringLiteral(" \u2014 last %1 days.").arg(*range);
    return text + u'.';
}

std::optional<Output> generate(const DatabaseSchema::Table& table, bool editable, const Options& options)
{
    // A table whose name is not an identifier, or which has no column with an identifier name,
    // gives no page.
    if (!isIdentifier(table.name))
        return std::nullopt;
    Page p;
    p.t = table.name;
    p.T = humanize(p.t);
    p.editable = editable;
    // The site's database skips such columns, and their names would reach SQL and PHP.
    for (const Field& f : table.fields)
        if (isIdentifier(f.name))
            p.fields << f;
    if (p.fields.isEmpty())
        return std::nullopt;
    const QString viewType = table.viewType.value_or(QString());
    // Any other or missing view type falls back to "dashboard".
    p.viewType = (viewType == u"charts" || viewType == u"table" || viewType == u"editor") ? viewType
                                                                                          : QStringLiteral("dashboard");
    const QString chartMark = table.chartMark.value_or(QString());
    QList<Field> required;
    for (const Field& f : p.fields) {
        // Booleans and other types join no group, but they still appear in the grid and the form.
        if (f.type == FieldType::number)
            p.numbers << f;
        else if (f.type == FieldType::text)
            p.texts << f;
        else if (isDate(f))
            p.dates << f;
    }
    if (!p.texts.isEmpty())
        p.category = p.texts.first().name;
    if (!p.dates.isEmpty())
        p.date = p.dates.first().name;
    // The filter is picked from the kept columns only, and the range depends on whether a date
    // column exists.
    const DatabaseSchema::Table usable{p.t, p.fields, {}, {}, {}};
    p.filter = filterColumn(options, usable);
    p.range = timeRange(options, p.date.has_value());

    Output out;
    json children = json::array();
    const QString title = p.viewType == u"charts" ? p.T + QStringLiteral(" chart")
        : p.viewType == u"table"                  ? p.T
                                                  : p.T + QStringLiteral(" dashboard");
    children.push_back(node("PageHeader", p.id(QStringLiteral("head")),
                            {{"title", title}, {"description", pageDescription(p.t, editable, p.range)}}));

    // KPI cards appear only on dashboards, and an empty card list adds no grid.
    if (p.viewType == u"dashboard") {
        json cards = json::array();
        kpiCards(p, options, cards, out.values);
        if (!cards.empty()) {
            json grid = node("Grid", p.id(QStringLiteral("kpis")), {{"minimum", QStringLiteral("compact")}});
            grid["children"] = std::move(cards);
            children.push_back(std::move(grid));
        }
    }
    // A charts view always tries a chart, and a dashboard does so unless the chart is hidden;
    // table and editor views get none.
    if (p.viewType == u"charts" || (p.viewType == u"dashboard" && !chartHidden(options, p.viewType)))
        if (auto chartNode = chart(p, options, chartMark, out.charts))
            children.push_back(std::move(*chartNode));

    const QString gridId = p.id(QStringLiteral("grid"));
    // The search bar needs text columns and is left off editable and chart pages. It searches the
    // first four text columns and feeds its results into the data grid.
    if (!editable && p.viewType != u"charts" && !p.texts.isEmpty()) {
        json bar = node("Cluster", p.id(QStringLiteral("search")), {});
        bar["children"] = json::array(
            {node("Field", p.id(QStringLiteral("q")),
                  {{"control", QStringLiteral("search")}, {"name", QStringLiteral("q")}, {"label", QStringLiteral("Search")},
                   {"placeholder", QStringLiteral("Search %1\u2026").arg(p.T)}}),
             node("Button", p.id(QStringLiteral("q-go")),
                  {{"label", QStringLiteral("Search")}, {"variant", QStringLiteral("secondary")}})});
        children.push_back(std::move(bar));
        out.searches << SearchDecl{gridId, p.t, namesOf(p.texts.mid(0, 4))};
    }

    if (p.viewType != u"charts") {
        // Without a visible-column choice the grid shows the first eight columns.
        const QList<Field> shown = visibleColumns(options ? options->visibleColumns : std::nullopt, p.fields)
                                       .value_or(p.fields.mid(0, 8));
        json columns = json::array();
        for (const Field& f : shown)
            columns.push_back({{"key", s(f.name)}, {"label", s(humanize(f.name))}});
        json grid = node("DataGrid", gridId, {{"label", QStringLiteral("All ") + p.T}});
        grid["columns"] = std::move(columns);
        children.push_back(std::move(grid));
        children.push_back(node("Drawer", p.id(QStringLiteral("detail")), {{"title", p.T}}));
    }

    // Editable pages get the entry form and a mutation declaration that allows delete and update
    // on the grid.
    if (editable) {
        children.push_back(entryForm(p, out.binding));
        out.mutations << MutationDecl{gridId, p.t, true, true};
    }

    // The list declaration is added on every view, charts included, so "lists" always holds
    // exactly one entry. Its limit and order come from the options.
    ListDecl list{gridId, p.t, rowLimit(options),
                  sortOrder(options ? options->sortOrder : std::nullopt, p.fields), p.range};
    // A range column is set only together with a range. A date format is set only when there is a
    // date column, and that format in turn gates sending the date columns.
    if (p.range)
        list.rangeColumn = p.date;
    if (p.filter) {
        list.filterColumn = p.filter->column;
        list.filterValue = p.filter->value;
    }
    list.dateColumns = namesOf(p.dates);
    if (p.date)
        list.dateFormat = dateFormat(options ? options->dateFormat : std::nullopt);
    out.lists << list;

    // The surface name ends in "-dashboard" whatever the view type.
    out.surfaceName = p.t + QStringLiteral("-dashboard");
    out.root = json{{"type", "Stack"}, {"id", s(p.id(QStringLiteral("page")))}, {"gap", "medium"}, {"children", children}};
    // The embedded form leaves out "database"; the full surface is the same object with "database"
    // added.
    out.embeddedSurface = json{{"surface", s(out.surfaceName)}, {"root", out.root}};
    out.surface = out.embeddedSurface;
    out.surface["database"] = databaseObject(out.lists, out.values, out.charts, out.searches, out.mutations, out.binding);
    return out;
}

}  // namespace DashboardGenerator
