/*
 * Runs DashboardGenerator::generate over every table from tables(), five view type strings, every
 * option set from optionSets() and both editable values, and keeps each call that returns an
 * output as a named Page. One more page is built by generating an editor page for the orders table
 * and merging in row sections made from dashboard outputs of three tables. Each name joins the
 * first twelve characters of the table name, the view, the option set name and an " editable"
 * suffix, so a failing check can say which combination produced the page.
 */
#pragma once

// Builder outputs over tables × view types × options × the editable flag, with
// extra rows merged in: the pages the catalog cross-check and the rendering
// check walk. Long names, odd columns and colliding names are included.
#include "data/DashboardGenerator.h"
#include "data/DashboardSections.h"

#include <string>
#include <vector>

namespace DashboardMatrix {

// Pairs a readable label, used in test messages, with one generator output.
struct Page {
    std::string name;
    DashboardGenerator::Output output;
};

// Seven tables covering every field type. The fourth has a 64-character name and 64-character
// columns. "clash" uses the column names count, last and when, and "odd" has a column with a space
// and one that starts with a digit. The three trailing members are left empty so the loops in
// pages() can set viewType and chartMark themselves.
inline std::vector<DatabaseSchema::Table> tables()
{
    using T = DatabaseSchema::FieldType;
    // One letter plus 63 repeats gives 64 characters, the same length as the three column names
    // below.
    const QString long64 = QStringLiteral("l") + QString(63, u'x');
    const QString col64 = QStringLiteral("c") + QString(63, u'y');
    return {
        {"flags", {{"done", T::boolean, false}}, {}, {}, {}},
        {"orders", {{"title", T::text, true}, {"amount", T::number, false}, {"created", T::date, false}}, {}, {}, {}},
        {"wide",
         {{"name", T::text, true}, {"region", T::text, false}, {"price", T::number, false}, {"qty", T::number, true},
          {"paid", T::boolean, false}, {"due", T::datetime, false}, {"note", T::text, false}, {"a", T::text, false},
          {"b", T::text, false}, {"last_one", T::text, true}},
         {}, {}, {}},
        {long64, {{col64, T::number, true}, {QStringLiteral("d") + QString(63, u'z'), T::date, true},
                  {QStringLiteral("t") + QString(63, u'w'), T::text, true}}, {}, {}, {}},
        {"clash", {{"count", T::number, false}, {"last", T::number, false}, {"when", T::date, false}}, {}, {}, {}},
        {"odd", {{"Bad Name", T::text, false}, {"ok", T::text, false}, {"2x", T::number, false}}, {}, {}, {}},
        {"dates", {{"at", T::datetime, false}}, {}, {}, {}},
    };
}

// The first set is std::nullopt, so the generator gets no options at all. "rich" sets almost every
// field and names columns from orders and wide, so on the other tables those settings point at
// columns that are not there.
inline std::vector<std::pair<std::string, DashboardGenerator::Options>> optionSets()
{
    ViewOptions rich;
    rich.rowLimit = 25;
    rich.sortOrder = QStringLiteral("amount:desc");
    rich.measure = QStringLiteral("avg:amount");
    rich.timeBucket = QStringLiteral("month");
    rich.topN = 3;
    rich.timeRange = 30;
    rich.visibleColumns = QStringList{"title", "created", "region"};
    rich.dateFormat = QStringLiteral("human");
    rich.filterColumn = QStringLiteral("title");
    rich.filterValue = QStringLiteral("open");
    rich.splitBy = QStringLiteral("region");
    ViewOptions category;
    category.chartKind = QStringLiteral("category");
    category.categoryMark = QStringLiteral("donut");
    category.kpiMode = QStringLiteral("count");
    ViewOptions bare;
    bare.kpiMode = QStringLiteral("none");
    bare.chartHidden = true;
    bare.timeMark = QStringLiteral("sparkline");
    return {{"no options", std::nullopt}, {"rich options", rich}, {"category donut", category}, {"bare", bare}};
}

// The nesting yields up to 7 × 5 × 4 × 2 = 280 pages, plus the merged page at the end.
inline std::vector<Page> pages()
{
    std::vector<Page> out;
    const auto sets = optionSets();
    // The table is taken by value, so the viewType and chartMark set below change this copy and
    // not the list.
    for (DatabaseSchema::Table table : tables()) {
        for (const char* view : {"dashboard", "charts", "table", "editor", "list"}) {
            for (const auto& [setName, options] : sets) {
                for (const bool editable : {false, true}) {
                    table.viewType = QString::fromLatin1(view);
                    table.chartMark = QStringLiteral("line");
                    const auto page = DashboardGenerator::generate(table, editable, options);
                    // An empty result means this combination has no page, and it is skipped rather
                    // than treated as a failure.
                    if (!page)
                        continue;
                    // left(12) keeps the 64-character table name short, so a name reads like "l"
                    // plus eleven x's followed by " dashboard bare editable".
                    out.push_back({table.name.left(12).toStdString() + " " + view + " " + setName
                                       + (editable ? " editable" : ""),
                                   *page});
                }
            }
        }
    }
    // A page with two extra rows (one on the same table) merged in.
    const auto all = tables();
    // all[1] is the orders table.
    DatabaseSchema::Table primary = all[1];
    primary.viewType = QStringLiteral("editor");
    QList<DashboardGenerator::Output> sections;
    int index = 0;
    // index advances even when generate returns nothing, so each suffix stays tied to its
    // position: -r2, -r3 and -r4.
    for (DatabaseSchema::Table extra : {all[1], all[2], all[3]}) {
        extra.viewType = QStringLiteral("dashboard");
        // sets[1].second is the "rich" option set.
        if (const auto row = DashboardGenerator::generate(extra, false, sets[1].second))
            sections << DashboardGenerator::rowSection(*row, QStringLiteral("-r%1").arg(index + 2));
        ++index;
    }
    // The primary page is dereferenced without a check, so this relies on an editable orders
    // editor page with no options always generating.
    out.push_back({"editor page with extra rows",
                   DashboardGenerator::merge(*DashboardGenerator::generate(primary, true, std::nullopt), sections)});
    return out;
}

}  // namespace DashboardMatrix
