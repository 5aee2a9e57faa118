/*
 * Builds plain-text descriptions of a page's recorded data design and screens the model's answers.
 * pageSummary gathers the page's design rows and writes one bulleted line per row, using
 * tableSummary to list the table's columns from the database schema and optionsSummary to append
 * the view options. guardAnswer returns the caller's fallback instead of any answer containing one
 * of the code markers.
 */
#include "ai/DataAnswer.h"

#include "common/Text.h"
#include "project/AppProject.h"
#include "data/PageDesign.h"

namespace DataAnswer {

namespace {

// Code in an answer means the model quoted the page instead of describing it.
const QStringList& codeMarkers()
{
    // Built once, on first use. Case does not matter here, because guardAnswer uppercases both
    // sides before comparing.
    static const QStringList markers{
        QStringLiteral("<?php"),
        QStringLiteral("<?="),
        QStringLiteral("```"),
        QStringLiteral("$_GET"),
        QStringLiteral("$_POST"),
        QStringLiteral("$_SERVER"),
        QStringLiteral("$pdo"),
        QStringLiteral("$stmt"),
        QStringLiteral("$conditions"),
        QStringLiteral("$searchColumns"),
        QStringLiteral("->query("),
        QStringLiteral("->prepare("),
        QStringLiteral("function("),
        QStringLiteral("foreach ("),
        QStringLiteral("array_map("),
        QStringLiteral("corva_ident"),
        QStringLiteral("corva_row_where"),
    };
    return markers;
}

}  // namespace

// The main design comes first when one is recorded, followed by whatever loadPageRows holds for
// the page.
QString pageSummary(const AppProject& project, const QString& page)
{
    // The shared loaders read an unusable file as empty and never rewrite it.
    QList<PageDesign> rows;
    const auto designs = PageDesign::loadPageDesigns(project);
    if (const auto main = designs.constFind(page); main != designs.constEnd())
        rows << *main;
    rows << PageDesign::loadPageRows(project).value(page);

    // With no row from either source, the reply says the contents are unknown rather than giving
    // an empty list.
    if (rows.isEmpty())
        return QStringLiteral("Page \u201c") + page
               + QStringLiteral("\u201d has no recorded data design \u2014 its exact "
                                "contents are unknown.");

    const QList<DatabaseSchema::Table> tables = DatabaseSchema::load(project).schema.tables;
    QStringList lines;
    // The label goes by position: index 0 reads "- Main view: " and index 1 reads "- Extra row 2:
    // ". When there is no main design, the first extra row takes the main-view label.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const PageDesign& row = rows.at(i);
        QString line = i == 0 ? QStringLiteral("- Main view: ")
                              : QStringLiteral("- Extra row ") + QString::number(i + 1) + QStringLiteral(": ");
        // For example, viewType "table" on table "orders" reads "table of orders (id: ..., total:
        // ...)". A chart mark "bar" adds ", bar chart", and any options text follows.
        line += row.viewType + QStringLiteral(" of ") + tableSummary(row.table, tables);
        if (row.chartMark)
            line += QStringLiteral(", ") + *row.chartMark + QStringLiteral(" chart");
        if (row.options)
            line += optionsSummary(*row.options);
        lines << line;
    }
    return QStringLiteral("Page \u201c") + page + QStringLiteral("\u201d:\n") + lines.join(QLatin1Char('\n'));
}

// Returns an empty string when no option is set, so callers can append the result unconditionally.
// timeRange 30, measure "sum:total" and topN 5 give " — last 30 days, sum of total, top 5".
QString optionsSummary(const ViewOptions& options)
{
    QStringList parts;
    if (options.timeRange)
        parts << QStringLiteral("last ") + QString::number(*options.timeRange) + QStringLiteral(" days");
    if (options.measure)
        parts << QString(*options.measure).replace(QLatin1Char(':'), QStringLiteral(" of "));
    if (options.timeBucket)
        parts << QStringLiteral("per ") + *options.timeBucket;
    if (options.topN)
        parts << QStringLiteral("top ") + QString::number(*options.topN);
    if (options.sortOrder)
        parts << QStringLiteral("sorted ") + QString(*options.sortOrder).replace(QLatin1Char(':'), QLatin1Char(' '));
    // Comparing the optional with true adds the part only when it is set and true; unset and false
    // both add nothing.
    if (options.chartHidden == true)
        parts << QStringLiteral("no chart");
    if (parts.isEmpty())
        return {};
    return QStringLiteral(" \u2014 ") + parts.join(QStringLiteral(", "));
}

// Matches ignoring case and takes the first match, but keeps the caller's spelling in the result.
// A table missing from the schema comes back as its bare name, with no column list.
QString tableSummary(const QString& table, const QList<DatabaseSchema::Table>& tables)
{
    for (const auto& candidate : tables) {
        if (candidate.name.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        QStringList columns;
        for (const auto& field : candidate.fields)
            columns << field.name + QStringLiteral(": ") + DatabaseSchema::rawValue(field.type);
        return table + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return table;
}

// The first marker found decides the result; an answer with no marker is returned unchanged.
QString guardAnswer(const QString& answer, const QString& fallback)
{
    const QString upper = Text::uppercased(answer);
    for (const QString& marker : codeMarkers()) {
        if (upper.contains(Text::uppercased(marker)))
            return fallback;
    }
    return answer;
}

}  // namespace DataAnswer
