/*
 * Answers chat questions through the system model in two ways. A page question sends the page's
 * structural summary with the question and returns one guarded reply. A database question goes
 * through a planning reply, at most one repair of that reply, a read-only MySQL query and a final
 * phrasing reply. Each blocking Now method checks the stop callback between these steps, so a
 * cancelled request ends before it starts the next one. The QFuture forms copy their arguments
 * into a lambda and run the matching Now method on requestPool(), which supplies the stop check.
 */
#include "ai/VarnelithGenerator.h"

#include "ai/AIWorker.h"
#include "ai/DataAnswer.h"
#include "ai/SystemModels.h"
#include "ai/VarnelithAIError.h"
#include "common/OffThread.h"
#include "common/Platform.h"
#include "common/Text.h"
#include "data/MySQLConnectionConfig.h"
#include "project/AppProject.h"

namespace {

// System instructions for page questions; whatever the model replies still goes through
// guardAnswer with kPageFallback as the other choice.
const char kPageInstructions[] =
    "You are the Varnelith assistant. Answer questions about the user's page in one to four plain sentences. "
    "You receive a structural summary of the page's design and data \u2014 never source code. NEVER include "
    "code, SQL, PHP, JSON or file contents in your reply: describe, don't quote. If the summary cannot answer "
    "the question, say so plainly. Never modify files \u2014 you can only answer.";

// Planning instructions. The reply is decoded against the listed tables, and only a reply that
// decodes to a plan leads to a query.
const char kPlanInstructions[] =
    "You translate a question about a connected MySQL database into one read-only query plan. Use ONLY the "
    "tables and fields listed. Reply with ONLY the JSON object \u2014 no markdown, no commentary. If the "
    "question is not answerable from this schema with one aggregate or one ordered listing, reply exactly: "
    "NOT_DATA";

// Instructions for the last database step; its prompt carries at most kResultLineRows result lines
// plus the query description.
const char kPhrasingInstructions[] =
    "You are the Varnelith assistant. Answer the user's question about their connected database using ONLY the "
    "query result provided. Quote figures exactly as they appear. One to three plain sentences, no markdown. "
    "Never invent numbers or rows.";

// Passed to guardAnswer as the page answer's fallback text.
const char kPageFallback[] = "I couldn\u2019t answer that from the page alone \u2014 try asking about your data, or "
                             "rephrase the question.";

// Seconds; the page question gets longer because its summary can be long.
constexpr double kPageTimeout = 180;
// Each model call and the query of the database path get this limit on their own. A question that
// needs a repair can therefore wait through two planning calls and one phrasing call.
constexpr double kDatabaseStepTimeout = 120;

// The failed reply quoted back in the repair prompt, in user-perceived characters.
constexpr qsizetype kRepairQuoteLength = 600;
// At most this many rows become prompt lines; any further rows only show up in the "showing the
// first" count.
constexpr qsizetype kResultLineRows = 15;

// Built once on first use and shared after that. Function-local static initialisation is
// thread-safe, which matters because requests run on a pool.
const QString& answerMode()
{
    static const QString mode = QStringLiteral("answer");
    return mode;
}

// Converts the UTF-8 instruction literal and forwards it to AIWorker::run in answer mode, passing
// the stop check on to the worker as well.
QString runSystemModel(const char* instructions, const QString& prompt, double timeout, const StopCheck& stop)
{
    return AIWorker::run(QString::fromUtf8(instructions), prompt, answerMode(), false, timeout, stop);
}

// The MySQL runner has no stop check of its own, so a cancelled question is
// caught between steps and never starts the next one.
void throwIfStopped(const StopCheck& stop)
{
    // An empty StopCheck means the request cannot be cancelled, so it is tested before it is
    // called.
    if (stop && stop())
        throw CancellationError();
}

// Only the plan kind yields a plan. Invalid and any other kind give none, which ends the database
// question with no answer.
std::optional<DataAnswer::Plan> planFrom(const DataAnswer::Outcome& outcome)
{
    if (outcome.kind() != DataAnswer::Outcome::Kind::plan)
        return std::nullopt;
    return outcome.plan();
}

// One line per row, "column: text" for each column the row has a printable
// value for; a row of nothing but nulls and empty texts gives no line.
QStringList resultLines(const QStringList& columns, const QList<QHash<QString, MySQLSource::DataCell>>& rows)
{
    // Example: for columns [name, total] and a row {name: "Lamp", total: NULL}, the line is "name:
    // Lamp". A column missing from the row's hash is skipped the same way.
    QStringList lines;
    // Stops after kResultLineRows rows even when more came back. Rows that give no line still use
    // up this count.
    for (qsizetype i = 0; i < rows.size() && i < kResultLineRows; ++i) {
        QStringList parts;
        for (const QString& column : columns) {
            const auto cell = rows[i].constFind(column);
            if (cell == rows[i].constEnd())
                continue;
            const QString text = DataAnswer::cellText(*cell);
            // A cell whose text is empty or exactly NULL is left out of the line.
            if (text.isEmpty() || text == QLatin1String("NULL"))
                continue;
            parts << column + QStringLiteral(": ") + text;
        }
        if (!parts.isEmpty())
            lines << parts.join(QStringLiteral(", "));
    }
    return lines;
}

}  // namespace

QString VarnelithGenerator::answerPageQuestionNow(const QString& question, const AppProject& project,
                                                  const QString& page, const StopCheck& stop)
{
    // Before anything is read: without the model there is nothing to ask.
    if (const auto reason = SystemModels::systemModelUnavailableReason())
        throw VarnelithAIError::foundationUnavailable(SystemModels::describe(*reason));
    // Cancellation is tested only after the availability check, so an unavailable model is
    // reported even for a cancelled request.
    throwIfStopped(stop);

    // The prompt runs page name, summary, then question. The summary is built from the project on
    // this worker thread.
    const QString prompt = QStringLiteral("Page: ") + page + QStringLiteral("\n\nPage summary:\n\n")
                           + DataAnswer::pageSummary(project, page) + QStringLiteral("\n\nQuestion: ") + question;
    const QString reply = runSystemModel(kPageInstructions, prompt, kPageTimeout, stop);
    // guardAnswer picks between the model's reply and the fallback text.
    return DataAnswer::guardAnswer(reply, QString::fromUtf8(kPageFallback));
}

// Returns nullopt when no usable plan comes out, even after one repair. Otherwise it returns the
// phrased answer, so the caller gets the whole answer from this single call.
std::optional<QString> VarnelithGenerator::planDatabaseQueryNow(const QString& question,
                                                                const MySQLConnectionConfig& connection,
                                                                const QList<DatabaseSchema::Table>& tables,
                                                                const StopCheck& stop)
{
    throwIfStopped(stop);
    const QString context = DataAnswer::schemaContext(question, connection, tables);
    // Checked on both sides of building the context, so a cancel during that step stops the first
    // model call from starting.
    throwIfStopped(stop);

    const QString firstReply = runSystemModel(
        kPlanInstructions, DataAnswer::planPrompt(question, connection.database, context), kDatabaseStepTimeout, stop);
    // The reply is decoded against the same tables that built the context.
    const DataAnswer::Outcome first = DataAnswer::decodeReply(firstReply, tables);
    std::optional<DataAnswer::Plan> plan = planFrom(first);
    // Only an invalid outcome gets a repair. A plan goes straight on, and any other kind leaves
    // plan empty.
    if (first.kind() == DataAnswer::Outcome::Kind::invalid) {
        // One repair only: a model that fails twice will not do better a third time.
        const QString repairPrompt =
            QStringLiteral("Your previous reply could not be used:\n") + Text::graphemePrefix(firstReply, kRepairQuoteLength)
            + QStringLiteral("\n\nProblems: ") + first.messages().join(QLatin1Char(' ')) + QStringLiteral("\n\n")
            + context + QStringLiteral("\n\nQuestion: ") + question
            + QStringLiteral("\n\nReply with ONLY the corrected JSON object, or exactly NOT_DATA.");
        // Checked after the repair prompt is built, right before the second model call.
        throwIfStopped(stop);
        // The repaired outcome gets no further repair: anything but a plan leaves plan empty.
        plan = planFrom(DataAnswer::decodeReply(
            runSystemModel(kPlanInstructions, repairPrompt, kDatabaseStepTimeout, stop), tables));
    }
    if (!plan)
        return std::nullopt;

    // buildQuery gives SQL with separate parameters, a row limit, and a description. The
    // description is used in both the phrasing prompt and the fallback text.
    const DataAnswer::Query query = DataAnswer::buildQuery(*plan);
    throwIfStopped(stop);
    // queryNow blocks and takes no stop check, so cancellation is tested just before and just
    // after it.
    const MySQLSource::QueryResult result = MySQLSource::queryNow(connection, query.sql, query.params,
                                                                  query.rowLimit, Platform::executableDirectory());
    throwIfStopped(stop);

    // Calls the blocking phrasing step directly on this same worker thread, not its future form.
    const QString answer = answerFromQueryResultNow(question, query.description, result.columns, result.rows, stop);
    // If guardAnswer turns the phrasing down, the answer becomes "Your data shows: " followed by
    // the query description.
    return DataAnswer::guardAnswer(answer, QStringLiteral("Your data shows: ") + query.description
                                               + QStringLiteral(". The summary came back garbled \u2014 please ask "
                                                                "again."));
}

QString VarnelithGenerator::answerFromQueryResultNow(const QString& question, const QString& description,
                                                     const QStringList& columns,
                                                     const QList<QHash<QString, MySQLSource::DataCell>>& rows,
                                                     const StopCheck& stop)
{
    // An empty result is answered without a model call, with the query description in parentheses.
    if (rows.isEmpty()) {
        return QStringLiteral("I checked your database \u2014 no records match that question.\n(") + description
               + QLatin1Char(')');
    }
    // Example: 40 rows come back and at most 15 lines are built, so the suffix reads "showing the
    // first 15 of 40 matching rows". Three rows, two of them all nulls, give "first 1 of 3".
    const QStringList lines = resultLines(columns, rows);
    // Rows without a printable value still count: the model learns how many matched.
    const QString suffix = lines.size() < rows.size()
                               ? QStringLiteral("\n(showing the first %1 of %2 matching rows)")
                                     .arg(lines.size())
                                     .arg(rows.size())
                               : QString();
    // The model sees the question, the description of the query that ran, and the result lines, in
    // that order.
    const QString prompt = QStringLiteral("Question: ") + question + QStringLiteral("\n\nQuery run: ") + description
                           + QStringLiteral("\n\nResult:\n") + lines.join(QLatin1Char('\n')) + suffix;
    // Last cancellation check before the phrasing model call.
    throwIfStopped(stop);
    return runSystemModel(kPhrasingInstructions, prompt, kDatabaseStepTimeout, stop);
}

// The futures run the blocking forms on the generator's pool; the generator
// outlives every request it starts, so the work may hold `this`.
QFuture<QString> VarnelithGenerator::answerPageQuestion(const QString& question, const AppProject& project,
                                                        const QString& page)
{
    // The lambda captures copies of the question, project and page, so the caller's objects need
    // not outlive the call.
    return OffThread::run<QString>(requestPool(), [this, question, project, page](const StopCheck& stop) {
        return answerPageQuestionNow(question, project, page, stop);
    });
}

QFuture<std::optional<QString>> VarnelithGenerator::planDatabaseQuery(const QString& question,
                                                                      const MySQLConnectionConfig& connection,
                                                                      const QList<DatabaseSchema::Table>& tables)
{
    // Same pattern as answerPageQuestion, with the connection and tables copied into the lambda.
    return OffThread::run<std::optional<QString>>(
        requestPool(), [this, question, connection, tables](const StopCheck& stop) {
            return planDatabaseQueryNow(question, connection, tables, stop);
        });
}

QFuture<QString> VarnelithGenerator::answerFromQueryResult(const QString& question, const QString& description,
                                                           const QStringList& columns,
                                                           const QList<QHash<QString, MySQLSource::DataCell>>& rows)
{
    // The columns and rows are copied into the lambda, so the caller may drop its result as soon
    // as this returns.
    return OffThread::run<QString>(requestPool(), [this, question, description, columns, rows](const StopCheck& stop) {
        return answerFromQueryResultNow(question, description, columns, rows, stop);
    });
}
