// Questions in the chat: answered from the live MySQL source or from what the
// current page records, without changing any file.
#include "state/chat/ChatController.h"

#include "ai/DataAnswer.h"
#include "ai/VarnelithGenerator.h"
#include "common/Logging.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "state/StateAsync.h"
#include "state/StatusText.h"

#include <QPromise>

#include <memory>

namespace {

using Reply = std::shared_ptr<QPromise<QString>>;

// Adds the single result and finishes the promise. Every path through answerQuestion and
// answerFromPage ends here exactly once, so the chat future always settles with text, even on
// failure.
void finish(const Reply& reply, const QString& text)
{
    reply->addResult(text);
    reply->finish();
}

// Turns a database failure into the chat reply. A refused connection gets a hint to start the
// server; any other failure repeats the description after a fixed prefix.
QString unreachableOrFailed(const QString& description)
{
    // The runner passes the driver's text on: a refused socket shows up as
    // either the system's words or the client's error number.
    if (description.contains(QLatin1String("Connection refused")) || description.contains(QLatin1String("2002"))) {
        return QStringLiteral("Your database server isn’t reachable right now (connection refused). Start "
                              "MySQL/MariaDB, then ask again and I’ll check your data.");
    }
    return QStringLiteral("I couldn’t read your database: ") + description;
}

}  // namespace

QFuture<QString> ChatController::answerQuestion(const QString& question)
{
    // The promise is shared with the lambdas so it outlives this call. It is started before any
    // early return, so the returned future reports running.
    auto reply = std::make_shared<QPromise<QString>>();
    QFuture<QString> operation = reply->future();
    reply->start();
    const std::optional<AppProject> open = m_state.activeProject();
    if (!open) {
        finish(reply, QStringLiteral("Create or select a project first."));
        return operation;
    }
    // The project and page are copied now because the lambdas need them later. The active project
    // and its page may change before the query plan settles.
    const AppProject project = *open;
    const QString page = m_state.currentPage();

    const QList<DatabaseSchema::Table>& tables = m_design.projectDatabase().tables;
    // The database path is taken only when a MySQL source is set, the design holds at least one
    // table and the question reads as a data question. Otherwise the current page answers it.
    if (!m_state.mysqlSource() || tables.isEmpty() || !DataAnswer::looksLikeDataQuestion(question, tables)) {
        answerFromPage(reply, question, project, page);
        return operation;
    }
    m_state.setStatusLine(QStringLiteral("Checking your database…"));
    const QFuture<std::optional<QString>> awaited = m_generator.planDatabaseQuery(question, *m_state.mysqlSource(), tables);
    // Cancelling the chat future also cancels the query planning.
    StateAsync::forwardCancellation(this, operation, awaited);
    StateAsync::whenSettled(this, awaited, [this, reply, question, project, page](
                                               QFuture<std::optional<QString>> finished) {
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            // No page answer after a failure: it would hide a database the user expects to be asked.
            const QString description = StatusText::errorDescription(error);
            qCWarning(lcState) << "A database question failed:" << description;
            m_state.setStatusLine(description);
            finish(reply, unreachableOrFailed(description));
            return;
        }
        // An empty optional means the planner found no query for the question, so the page answers
        // instead.
        if (const std::optional<QString> answer = finished.result()) {
            m_state.setStatusLine(QStringLiteral("Answered from your data — no changes made."));
            finish(reply, *answer);
            return;
        }
        answerFromPage(reply, question, project, page);
    });
    return operation;
}

void ChatController::answerFromPage(const Reply& reply, const QString& question, const AppProject& project,
                                    const QString& pageAtStart)
{
    const std::optional<AppProject>& open = m_state.activeProject();
    // Example: a question is asked on project A's page "home", and project B is opened before
    // planning returns. The paths differ, so "home" is used, not B's current page.
    const QString page = open && open->path() == project.path() ? m_state.currentPage() : pageAtStart;
    m_state.setStatusLine(QStringLiteral("Looking at ") + page + QStringLiteral("…"));
    const QFuture<QString> awaited = m_generator.answerPageQuestion(question, project, page);
    // Cancelling the chat reply also cancels the page answer.
    StateAsync::forwardCancellation(this, reply->future(), awaited);
    StateAsync::whenSettled(this, awaited, [this, reply](QFuture<QString> finished) {
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            const QString description = StatusText::errorDescription(error);
            qCWarning(lcState) << "Answering a page question failed:" << description;
            m_state.setStatusLine(description);
            finish(reply, QStringLiteral("I couldn’t answer that: ") + description);
            return;
        }
        m_state.setStatusLine(QStringLiteral("Answered — no changes made."));
        finish(reply, finished.result());
    });
}
