/*
 * Turns a resolved Plan into one SQL statement with positional parameters, plus a short English
 * description of what it asks. buildQuery first collects WHERE conditions from the filters and the
 * time range. It then builds one of three shapes: a row listing when there is no aggregate, a
 * grouped aggregate when groupBy is set, or a single aggregate otherwise. Filter values travel in
 * params, not in the SQL text, and the description is extended after the SQL is built.
 */
#include "ai/DataAnswer.h"

#include "data/MySQLSource.h"

namespace DataAnswer {

namespace {

using MySQLSource::quotedName;

// Maps each accepted op name to its SQL condition, which holds one placeholder, and to the symbol
// used in descriptions.
struct Operator {
    const char* op;
    const char* condition;  // after the quoted column
    const char* word;       // in the description
};
constexpr Operator operatorTable[] = {
    {"equals", " = ?", "="},  {"not_equals", " <> ?", "≠"}, {"contains", " LIKE ?", "contains"},
    {"gt", " > ?", ">"},      {"gte", " >= ?", "≥"},        {"lt", " < ?", "<"},
    {"lte", " <= ?", "≤"},
};

const Operator* findOperator(const QString& op)
{
    for (const Operator& o : operatorTable)
        if (op == QLatin1String(o.op))
            return &o;
    return nullptr;
}

// The backslash first, or the escapes added for "%" and "_" would be doubled too.
QString likePattern(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('%'), QLatin1String("\\%"));
    value.replace(QLatin1Char('_'), QLatin1String("\\_"));
    // For example, "a_b%" becomes "%a\_b\%%": the value's wildcards match literally, and the outer
    // % signs make it a substring match.
    return QLatin1Char('%') + value + QLatin1Char('%');
}

}  // namespace

// Count always gives COUNT(*) and ignores the field. Other aggregates uppercase their raw value
// and wrap the quoted field; an absent field passes an empty string to quotedName.
QString aggregateExpression(Plan::Aggregate aggregate, const std::optional<QString>& field)
{
    if (aggregate == Plan::Aggregate::count)
        return QStringLiteral("COUNT(*)");
    return rawValue(aggregate).toUpper() + QLatin1Char('(') + quotedName(field.value_or(QString())) + QLatin1Char(')');
}

QString aggregateDescription(Plan::Aggregate aggregate, const std::optional<QString>& field)
{
    if (aggregate == Plan::Aggregate::count)
        return QStringLiteral("count");
    return rawValue(aggregate) + QStringLiteral(" of ") + field.value_or(QString());
}

Query buildQuery(const Plan& plan)
{
    Query query;
    QStringList conditions;
    // Each condition and its parameter are appended together, so placeholders and params stay in
    // step. A filter whose op is not in the table adds neither.
    for (const Plan::Filter& filter : plan.filters) {
        const Operator* op = findOperator(filter.op);
        if (!op)
            continue;
        conditions << quotedName(filter.field) + QString::fromUtf8(op->condition);
        query.params << (filter.op == u"contains" ? likePattern(filter.value) : filter.value);
    }
    // The day count is written into the SQL as a number, not a parameter, and needs a time field
    // as well. For example, 30 gives "... >= NOW() - INTERVAL 30 DAY".
    if (plan.timeField && plan.timeRangeDays)
        conditions << quotedName(*plan.timeField) + QStringLiteral(" >= NOW() - INTERVAL ") +
                          QString::number(*plan.timeRangeDays) + QStringLiteral(" DAY");
    const QString where = conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    const QString table = quotedName(plan.table.name);

    // A listing names every schema column, or uses * when the table has no fields recorded.
    // ascending sets both the SQL direction and the "oldest first" or "newest first" wording.
    if (!plan.aggregate) {
        QStringList columns;
        for (const DatabaseSchema::Field& f : plan.table.fields)
            columns << quotedName(f.name);
        const QString direction = plan.ascending ? QStringLiteral("ASC") : QStringLiteral("DESC");
        const QString order = plan.orderByField ? QStringLiteral(" ORDER BY ") + quotedName(*plan.orderByField) +
                                                      QLatin1Char(' ') + direction
                                                : QString();
        query.sql = QStringLiteral("SELECT ") + (columns.isEmpty() ? QStringLiteral("*") : columns.join(QStringLiteral(", "))) +
                    QStringLiteral(" FROM ") + table + where + order + QStringLiteral(" LIMIT ") +
                    QString::number(plan.rowLimit);
        query.rowLimit = plan.rowLimit;
        query.description = QStringLiteral("rows of ") + plan.table.name;
        if (plan.orderByField)
            query.description += QStringLiteral(", by ") + *plan.orderByField +
                                 (plan.ascending ? QStringLiteral(" oldest first") : QStringLiteral(" newest first"));
        query.description += QStringLiteral(" (up to ") + QString::number(plan.rowLimit) + QLatin1Char(')');
    } else if (plan.groupBy) {
        // Groups are ranked by the total alias, largest first, and cut to topN, which also becomes
        // the row limit.
        const QString group = quotedName(*plan.groupBy);
        query.sql = QStringLiteral("SELECT ") + group + QStringLiteral(", ") + aggregateExpression(*plan.aggregate, plan.field) +
                    QStringLiteral(" AS `total` FROM ") + table + where + QStringLiteral(" GROUP BY ") + group +
                    QStringLiteral(" ORDER BY `total` DESC LIMIT ") + QString::number(plan.topN);
        query.rowLimit = plan.topN;
        query.description = aggregateDescription(*plan.aggregate, plan.field) + QStringLiteral(" of ") + plan.table.name +
                            QStringLiteral(", grouped by ") + *plan.groupBy + QStringLiteral(" (top ") +
                            QString::number(plan.topN) + QLatin1Char(')');
    } else {
        // No LIMIT here: the runner adds one from the row limit.
        query.sql = QStringLiteral("SELECT ") + aggregateExpression(*plan.aggregate, plan.field) +
                    QStringLiteral(" AS `total` FROM ") + table + where;
        query.rowLimit = 1;
        query.description = aggregateDescription(*plan.aggregate, plan.field) + QStringLiteral(" of ") + plan.table.name;
    }

    // Filters are described from the plan itself, so those the SQL skipped still appear, with
    // their raw op text. For example, price gte 10 reads "price ≥ '10'".
    if (!plan.filters.isEmpty()) {
        QStringList parts;
        for (const Plan::Filter& filter : plan.filters) {
            const Operator* op = findOperator(filter.op);
            parts << filter.field + QLatin1Char(' ') + (op ? QString::fromUtf8(op->word) : filter.op) +
                         QStringLiteral(" '") + filter.value + QLatin1Char('\'');
        }
        query.description += QStringLiteral(" where ") + parts.join(QStringLiteral(", "));
    }
    if (plan.timeRangeDays)
        query.description += QStringLiteral(" in the last ") + QString::number(*plan.timeRangeDays) + QStringLiteral(" days");
    return query;
}

}  // namespace DataAnswer
