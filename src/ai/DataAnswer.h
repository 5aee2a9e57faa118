#pragma once

#include "common/Platform.h"
#include "data/DatabaseSchema.h"
#include "data/ViewOptions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

struct AppProject;
struct MySQLConnectionConfig;
namespace MySQLSource {
class DataCell;
}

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

// --- Recognising data questions and writing the model's context ---

// Whether a chat question asks about the connected database: one of the fixed
// phrases, or a table named as a whole word (or its singular). Never with no
// tables.
bool looksLikeDataQuestion(const QString& question, const QList<DatabaseSchema::Table>& tables);

// The schema listing (first 15 tables, 24 columns each) with one example row
// for at most three tables the question names. Blocking: the samples run one
// after the other through the runner, so call it off the main thread. Never
// throws; a sample that fails leaves its table without an example.
QString schemaContext(const QString& question, const MySQLConnectionConfig& connection,
                      const QList<DatabaseSchema::Table>& tables,
                      const QString& executableDirectory = Platform::executableDirectory());

// The user prompt of a plan request, ending in the JSON shape the reply must take.
QString planPrompt(const QString& question, const QString& database, const QString& context);

// The shape text itself (begins with two line feeds).
const QString& planShape();

// What the model learns about a page: its recorded rows, never its source.
// Only reads the project's files; never throws.
QString pageSummary(const AppProject& project, const QString& page);

// Empty, or " — " and the summarised options.
QString optionsSummary(const ViewOptions& options);

// "name (column: type, ...)" for a table of the schema (case-blind lookup),
// else the bare name.
QString tableSummary(const QString& table, const QList<DatabaseSchema::Table>& tables);

// The fallback when the answer carries code, else the answer unchanged.
QString guardAnswer(const QString& answer, const QString& fallback);

// How a result cell reads in prompts and answers: "1"/"0", digits, the
// shortest round-trip decimal, the text itself or "NULL".
QString cellText(const MySQLSource::DataCell& cell);

}  // namespace DataAnswer
