/*
 * Tests and connects to a MySQL server without blocking, reporting through the state's connecting
 * flag, test result and status line. Both public calls set the flag, clear the last result, start
 * a shared promise and hand a server introspection to StateAsync::whenSettled. The callback
 * records the outcome, clears the flag and finishes the promise, so the returned future completes
 * only once the state is updated. connectMySQL saves the connection and then the schema into the
 * project open at call time, and applies them to the live state only if that project is still
 * open.
 */
#include "state/AppState.h"

#include "data/DatabaseSchema.h"
#include "data/MySQLSource.h"
#include "state/DesignFlow.h"
#include "state/StateAsync.h"
#include "state/StatusText.h"

#include <QFileInfo>
#include <QPromise>

#include <memory>

namespace {

// The state's own notices go to the status line; its failures never do.
void showNotice(AppState& state, const QString& notice)
{
    // An empty notice means the save had nothing to report, so the status line keeps its text.
    if (!notice.isEmpty())
        state.setStatusLine(StatusText::withNotice(QString(), notice));
}

}  // namespace

bool AppState::isOpenProject(const AppProject& project) const
{
    // Projects are matched by path, so two values for the same folder count as one; false whenever
    // no project is open.
    return activeProject() && activeProject()->path() == project.path();
}

QFuture<void> AppState::testMySQLConnection(const MySQLConnectionConfig& config)
{
    setIsConnectingMySQL(true);
    setMysqlTestResult(std::nullopt);
    // The promise lives in a shared_ptr so the callback can finish it after this function returns.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> operation = promise->future();
    promise->start();
    const QFuture<MySQLSource::IntrospectResult> awaited =
        MySQLSource::introspect(config, QStringLiteral("test"), executableDirectory());
    StateAsync::whenSettled(this, awaited, [this, promise](QFuture<MySQLSource::IntrospectResult> finished) {
        if (const std::exception_ptr error = StateAsync::failure(finished))
            setMysqlTestResult(StatusText::errorDescription(error));
        else
            setMysqlTestResult(QStringLiteral("Connected — MySQL ") + finished.result().serverVersion.value_or(QString())
                               + QLatin1Char('.'));
        // The flag is cleared before finish() so anything awaiting the future sees the final
        // state.
        setIsConnectingMySQL(false);
        promise->finish();
    });
    return operation;
}

QFuture<void> AppState::connectMySQL(const MySQLConnectionConfig& config)
{
    setIsConnectingMySQL(true);
    setMysqlTestResult(std::nullopt);
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> operation = promise->future();
    promise->start();
    // The import goes into the project open now, even if another is opened
    // while the server answers.
    const std::optional<AppProject> project = activeProject();
    const QFuture<MySQLSource::IntrospectResult> awaited =
        MySQLSource::introspect(config, QStringLiteral("schema"), executableDirectory());
    // config and project are captured by value because the caller's copies may be gone when the
    // server answers.
    StateAsync::whenSettled(this, awaited, [this, promise, project, config](
                                               QFuture<MySQLSource::IntrospectResult> finished) {
        // Errors are shown only while the captured project is still open; a failure for a project
        // closed meanwhile is dropped.
        const auto fail = [&](const std::exception_ptr& error) {
            if (project && isOpenProject(*project))
                setMysqlTestResult(StatusText::errorDescription(error));
        };
        // Every exit path ends here, so the flag and the future settle even on cancel or failure.
        const auto done = [&] {
            setIsConnectingMySQL(false);
            promise->finish();
        };
        // Cancelled by a disconnect while the server answered: storing now
        // would reconnect what the user has just disconnected.
        if (promise->isCanceled())
            return done();
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            fail(error);
            return done();
        }
        // A project deleted or renamed meanwhile: the saves would recreate its
        // folder holding the password.
        if (!project || !QFileInfo::exists(project->path() + QStringLiteral("/app.json")))
            return done();
        const DatabaseSchema schema = finished.result().schema;
        try {
            // The connection is saved first; if this throws, the schema is neither saved nor
            // applied.
            showNotice(*this, MySQLSource::saveConnection(config, *project));
        } catch (...) {
            fail(std::current_exception());
            return done();
        }
        // Checked once after the first save and reused for both live updates.
        const bool open = isOpenProject(*project);
        if (open)
            setMysqlSource(config);
        try {
            showNotice(*this, schema.save(*project));
        } catch (...) {
            fail(std::current_exception());
            return done();
        }
        if (open) {
            design().setProjectDatabase(schema);
            // For example, a schema with 3 tables reports "Connected — 3 table(s) ready."
            setMysqlTestResult(QStringLiteral("Connected — ") + QString::number(schema.tables.size())
                               + QStringLiteral(" table(s) ready."));
        }
        done();
    });
    return operation;
}
