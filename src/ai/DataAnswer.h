#pragma once

#include "data/DatabaseSchema.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// A question about the connected MySQL database, answered through one
// read-only query plan written by the model. The reply is read leniently,
// checked against the schema (the messages go back to the model in the repair
// round) and turned into one parameterised SELECT. Pure: no files, no model,
// no database; the same plan always gives byte-identical SQL and parameters.
namespace DataAnswer {

struct Plan {
    enum class Aggregate { count, sum, avg, min, max };

    struct Filter {
        QString field;  // the schema's spelling
        QString op;     // one of `operators()`, lower case
        QString value;
    };

    DatabaseSchema::Table table;
    std::optional<Aggregate> aggregate;  // none: a listing of rows
    std::optional<QString> field;        // the aggregated column; none for count and listings
    QList<Filter> filters;
    std::optional<QString> timeField;
    std::optional<int> timeRangeDays;  // only together with `timeField`
    std::optional<QString> groupBy;
    int topN = 10;
    std::optional<QString> orderByField;
    bool ascending = false;
    int rowLimit = 10;
};

QString rawValue(Plan::Aggregate aggregate);

// The seven filter operators, in the order the messages list them.
const QStringList& operators();

// What a reply became: a checked plan, the problems to send back, or the
// model saying the question is no query over this schema.
class Outcome {
public:
    enum class Kind { plan, invalid, notData };

    static Outcome fromPlan(Plan plan) { return Outcome(std::move(plan)); }
    static Outcome invalid(QStringList messages) { return Outcome(std::move(messages)); }
    static Outcome notData() { return Outcome(NotData{}); }

    Kind kind() const { return Kind(m_value.index()); }
    const Plan& plan() const { return std::get<Plan>(m_value); }
    const QStringList& messages() const { return std::get<QStringList>(m_value); }

private:
    struct NotData {};
    template <class T>
    explicit Outcome(T value) : m_value(std::move(value)) {}
    std::variant<Plan, QStringList, NotData> m_value;
};

struct PlanDTO;

// Never throws: an unreadable reply is `invalid` with one message.
Outcome decodeReply(const QString& reply, const QList<DatabaseSchema::Table>& tables);
// `plan` or `invalid`, the messages in the order the checks found them.
Outcome validate(const PlanDTO& dto, const QList<DatabaseSchema::Table>& tables);

struct Query {
    QString sql;
    QStringList params;  // one per "?", in order
    QString description;
    int rowLimit = 1;  // for the runner
};
Query buildQuery(const Plan& plan);

// Trimmed of Unicode space separators and tabs (line breaks stay); none for
// nothing, an empty text and "null", "none" or "nil" in any letter case.
std::optional<QString> cleanedName(const std::optional<QString>& text);
// The table's first column whose lower-cased name equals the cleaned name
// lower-cased.
std::optional<DatabaseSchema::Field> field(const std::optional<QString>& named, const DatabaseSchema::Table& in);
QString aggregateExpression(Plan::Aggregate aggregate, const std::optional<QString>& field);
QString aggregateDescription(Plan::Aggregate aggregate, const std::optional<QString>& field);

}  // namespace DataAnswer
