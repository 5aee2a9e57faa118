/*
 * Tests and connects the open project's MySQL source asynchronously through
 * MySQLSource::introspect, reporting through AppState's connecting flag and test-result text. Both
 * calls set the flag, clear the previous result and return a future that finishes only after
 * introspection settles; the flag is cleared on every path. connectMySQL writes the connection and
 * schema into the project captured at call time. It updates the live source, design and result
 * text only when that project is still open.
 */
#include "state/data/DataController.h"

#include "common/Logging.h"
#include "data/DatabaseSchema.h"
#include "data/MySQLSource.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"
#include "state/StateAsync.h"
#include "state/StatusText.h"

#include <QFileInfo>
#include <QPromise>

#include <memory>

DataController::DataController(AppState& state, DesignFlow& design, QString executableDirectory, QObject* parent)
    : QObject(parent), m_state(state), m_design(design), m_executableDirectory(std::move(executableDirectory))
{
}

void DataController::showNotice(const QString& notice)
{
    // Empty notices are dropped, so the status line keeps its current text.
    if (!notice.isEmpty())
        m_state.setStatusLine(StatusText::withNotice(QString(), notice));
}

bool DataController::isOpenProject(const AppProject& project) const
{
    // Compares by path only. Returns false when no project is open.
    return m_state.activeProject() && m_state.activeProject()->path() == project.path();
}

QFuture<void> DataController::testMySQLConnection(const MySQLConnectionConfig& config)
{
    m_state.setIsConnectingMySQL(true);
    // Clears the previous result, so a stale message is not shown while the new attempt runs.
    m_state.setMysqlTestResult(std::nullopt);
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> operation = promise->future();
    promise->start();
    const QFuture<MySQLSource::IntrospectResult> awaited =
        MySQLSource::introspect(config, QStringLiteral("test"), m_executableDirectory);
    StateAsync::whenSettled(this, awaited, [this, promise](QFuture<MySQLSource::IntrospectResult> finished) {
        if (const std::exception_ptr error = StateAsync::failure(finished)) {
            qCWarning(lcState) << "MySQL connection test failed:" << StatusText::errorDescription(error);
            m_state.setMysqlTestResult(StatusText::errorDescription(error));
        } else {
            // For example, serverVersion "8.0" gives "Connected — MySQL 8.0.".
            m_state.setMysqlTestResult(QStringLiteral("Connected — MySQL ") + finished.result().serverVersion.value_or(QString())
                               + QLatin1Char('.'));
        }
        m_state.setIsConnectingMySQL(false);
        promise->finish();
    });
    return operation;
}

QFuture<void> DataController::connectMySQL(const MySQLConnectionConfig& config)
{
    m_state.setIsConnectingMySQL(true);
    m_state.setMysqlTestResult(std::nullopt);
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> operation = promise->future();
    promise->start();
    // The import goes into the project open now, even if another is opened
    // while the server answers.
    const std::optional<AppProject> project = m_state.activeProject();
    const QFuture<MySQLSource::IntrospectResult> awaited =
        MySQLSource::introspect(config, QStringLiteral("schema"), m_executableDirectory);
    // The config and project are captured by value. The saves below use the values from call time,
    // not whatever is current when the server answers.
    StateAsync::whenSettled(this, awaited, [this, promise, project, config](
                                               QFuture<MySQLSource::IntrospectResult> finished) {
        const auto fail = [&](const std::exception_ptr& error) {
            qCWarning(lcState) << "MySQL connect failed:" << StatusText::errorDescription(error);
            // A failure for a project that is no longer open is only logged. Its text would
            // otherwise appear against the wrong project.
            if (project && isOpenProject(*project))
                m_state.setMysqlTestResult(StatusText::errorDescription(error));
        };
        const auto done = [&] {
            m_state.setIsConnectingMySQL(false);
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
            // The connection is saved before the schema. If this throws, neither the schema nor
            // the live source is set.
            showNotice(MySQLSource::saveConnection(config, *project));
        } catch (...) {
            fail(std::current_exception());
            return done();
        }
        // Checked after the connection is saved. The files are written either way, but the live
        // source and design follow only a project still on screen.
        const bool open = isOpenProject(*project);
        if (open)
            m_state.setMysqlSource(config);
        try {
            showNotice(schema.save(*project));
        } catch (...) {
            fail(std::current_exception());
            return done();
        }
        // Reached only when both saves succeeded, so the table count matches what is on disk.
        if (open) {
            m_design.setProjectDatabase(schema);
            m_state.setMysqlTestResult(QStringLiteral("Connected — ") + QString::number(schema.tables.size())
                               + QStringLiteral(" table(s) ready."));
        }
        done();
    });
    return operation;
}
