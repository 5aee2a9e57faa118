// One data question through AppState::respond against a 100,000-row table:
// a throwaway MariaDB (tests/support/mariadb-fixture), a kit system-model
// folder answered by the built program as the worker. Prints each step of
// the answer timed on its own (samples, plan run, query, phrasing), then the
// same question through the generator alone and through the state, whose
// difference is the state's own work, and the state's routing call.
// Needs mariadbd, python3 with numpy (the model kit) and the built program.
#include "BenchOptions.h"
#include "ai/AIWorker.h"
#include "ai/DataAnswer.h"
#include "ai/VarnelithGenerator.h"
#include "data/DatabaseSchema.h"
#include "data/MySQLConnectionConfig.h"
#include "data/MySQLSource.h"
#include "project/AppProject.h"
#include "state/AppState.h"
#include "state/DesignFlow.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace {

// Seeds seq_1_to_100000 through the %1 argument of the seeding SQL and is printed in the seeding
// line.
constexpr int rowCount = 100000;
constexpr int rounds = 3;
const QString question = QStringLiteral("how many orders were shipped?");
// The reply the kit model gives to the plan run. Its table and field names match the orders schema
// built in main. If decodeReply does not read it as a plan, the bench exits with 1.
const char* const plan = R"({"table": "orders", "aggregate": "count", "filters": [{"field": "status", "op": "equals", "value": "shipped"}]})";

double msSince(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

// Taken by value, so sorting leaves the caller's list alone. For an even count it picks the upper
// middle (four values give index 2), and an empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Runs the event loop, idle, until the future has finished.
template <class T>
void waitFor(const QFuture<T>& future)
{
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    // A future that is already done returns at once instead of entering a loop that would wait for
    // a quit.
    if (!future.isFinished())
        loop.exec();
}

// Runs a program to its end; its standard output, or nothing when it failed.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    // The input is written and the channel closed before waiting, so a child that reads standard
    // input to its end sees that end and can finish.
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    // A crash and a nonzero exit code both count as failure, and the child's standard error is
    // echoed before nothing is returned.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// The throwaway server, stopped when the bench ends.
class MariaDB {
public:
    explicit MariaDB(QString folder) : m_folder(std::move(folder)) {}
    ~MariaDB()
    {
        if (m_started)
            run(fixture(), {QStringLiteral("stop"), m_folder});
    }
    bool start()
    {
        const auto out = run(fixture(), {QStringLiteral("start"), m_folder});
        if (!out)
            return false;
        m_started = true;
        const auto value = [&](const char* name) {
            // Picks the value of an export NAME=value line from the fixture's output. An absent
            // name yields an empty string, which toInt turns into a port of 0.
            const QRegularExpression line(QStringLiteral("export %1=(\\S*)").arg(QLatin1String(name)));
            return line.match(QString::fromUtf8(*out)).captured(1);
        };
        // The host is fixed to the loopback address; the port, user, password and database come
        // from the fixture's printed exports.
        config = {QStringLiteral("127.0.0.1"), value("VARNELITH_TEST_MYSQL_PORT").toInt(),
                  value("VARNELITH_TEST_MYSQL_USER"), value("VARNELITH_TEST_MYSQL_PASSWORD"),
                  value("VARNELITH_TEST_MYSQL_DATABASE")};
        // Kept for execute, which connects as root over this socket rather than the TCP port.
        m_socket = value("VARNELITH_TEST_MYSQL_SOCKET");
        // A port of 0 (missing or unparsable) reports failure, yet m_started stays true, so the
        // destructor still stops the server.
        return config.port > 0;
    }
    bool execute(const QString& sql) const
    {
        // The first client binary that exists decides the result: a failing mariadb is not retried
        // with mysql, and with neither present execute returns false.
        for (const char* client : {"/usr/bin/mariadb", "/usr/bin/mysql"}) {
            if (QFile::exists(QLatin1String(client)))
                return run(QLatin1String(client), {QStringLiteral("--no-defaults"), QStringLiteral("-uroot"),
                                                    QStringLiteral("--socket=") + m_socket, config.database},
                           sql.toUtf8())
                    .has_value();
        }
        return false;
    }

    MySQLConnectionConfig config;

private:
    static QString fixture() { return QStringLiteral(VARNELITH_SOURCE_DIR "/tests/support/mariadb-fixture"); }
    QString m_folder;
    QString m_socket;
    bool m_started = false;
};

// Hands the kit's script to model_kit.py on standard input, with the target folder as its
// argument, and returns true only when python3 exits normally with 0. The first trigger is
// contained in the plan run's system prompt below, so that run gets the plan reply; text matching
// no trigger gets the default.
bool writeSystemModel(const QString& folder)
{
    // Rules key on the instructions of the plan and phrasing runs.
    const nlohmann::json script = {
        {"rules",
         {{{"trigger", "translate a question about a connected MySQL database"}, {"reply", plan}},
          {{"trigger", "using ONLY the query result provided"}, {"reply", "Most of your orders were shipped."}}}},
        {"default", "No rule matched."},
        {"context_window", 8192}};
    return run(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(VARNELITH_SOURCE_DIR "/tests/llm/reference/model_kit.py"), folder},
               QByteArray::fromStdString(script.dump()))
        .has_value();
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto end = BenchOptions::handle(argc, argv,
            "usage: bench_state_chat_question\n"
            "\n"
            "One data question through the application state against a 100,000-row\n"
            "table in a throwaway MariaDB, answered by a kit system model through the\n"
            "worker program beside this one. Prints each step of the answer, the whole\n"
            "question and the state's own share. Needs mariadbd and python3 with numpy.\n"))
        return *end;
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    // Points the user data folder into the temporary directory, where the system model is written
    // just below. The system data folders point at a path nothing creates.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root.filePath(QStringLiteral("none"))));
    if (!writeSystemModel(root.filePath(QStringLiteral("data/Varnelith/SystemModel"))))
        return 1;

    MariaDB server(root.filePath(QStringLiteral("mariadb")));
    if (!server.start())
        return 1;
    QElapsedTimer seeding;
    seeding.start();
    // ELT(1 + seq % 3, ...) cycles the status: seq 3 gives shipped, seq 1 pending and seq 2
    // cancelled, so 33,333 of the 100,000 rows are shipped. Totals lie between 0 and 996/7, and
    // placed times spread back over 720 hours.
    if (!server.execute(QStringLiteral(
            "CREATE TABLE orders (id INT PRIMARY KEY, status VARCHAR(20) NOT NULL, total DOUBLE NOT NULL, "
            "placed DATETIME NOT NULL);"
            "INSERT INTO orders SELECT seq, ELT(1 + seq % 3, 'shipped', 'pending', 'cancelled'), (seq % 997) / 7, "
            "NOW() - INTERVAL (seq % 720) HOUR FROM seq_1_to_%1;")
                            .arg(rowCount)))
        return 1;
    std::printf("state_chat_question: %d rows seeded in %.0f ms\n", rowCount, msSince(seeding));

    using FT = DatabaseSchema::FieldType;
    DatabaseSchema schema;
    // Mirrors the created table, one field per column with the matching type, and is what the plan
    // reply is decoded against.
    schema.tables = {{QStringLiteral("orders"),
                      {{QStringLiteral("id"), FT::number, true},
                       {QStringLiteral("status"), FT::text, true},
                       {QStringLiteral("total"), FT::number, true},
                       {QStringLiteral("placed"), FT::datetime, true}},
                      std::nullopt,
                      std::nullopt,
                      std::nullopt}};
    const MySQLConnectionConfig& config = server.config;

    // Each step on its own, as the generator runs them.
    QElapsedTimer timer;
    timer.start();
    // Each step is timed around its call alone. Decoding the reply and building the query fall
    // outside the timers, and so outside the sum.
    const QString context = DataAnswer::schemaContext(question, config, schema.tables);
    const double samples = msSince(timer);
    timer.restart();
    // Its system prompt contains the kit's first trigger, which makes the kit reply with the plan
    // string.
    const QString reply = AIWorker::run(QString::fromUtf8("You translate a question about a connected MySQL database "
                                                          "into one read-only query plan."),
                                        DataAnswer::planPrompt(question, config.database, context),
                                        QStringLiteral("answer"), false, 120);
    const double planRun = msSince(timer);
    const DataAnswer::Outcome outcome = DataAnswer::decodeReply(reply, schema.tables);
    // Any reply that does not decode to a plan is printed and ends the bench, since the later
    // steps need a query.
    if (outcome.kind() != DataAnswer::Outcome::Kind::plan) {
        std::fprintf(stderr, "the plan run gave no plan: %s\n", qPrintable(reply));
        return 1;
    }
    const DataAnswer::Query query = DataAnswer::buildQuery(outcome.plan());
    timer.restart();
    const MySQLSource::QueryResult result = MySQLSource::queryNow(config, query.sql, query.params, query.rowLimit,
                                                                  QCoreApplication::applicationDirPath());
    const double queryTime = msSince(timer);
    VarnelithGenerator generator(QStringLiteral("Build the page."));
    timer.restart();
    generator.answerFromQueryResultNow(question, query.description, result.columns, result.rows);
    const double phrasing = msSince(timer);
    // The sum of the four timed steps, printed beside them to compare with the whole question
    // measured below.
    const double steps = samples + planRun + queryTime + phrasing;

    // The same question as the generator answers it, then through the state:
    // what the state adds is the difference (its routing, status texts and the
    // hops to the main thread). Medians of a few rounds, the worker runs vary.
    QDir().mkpath(root.filePath(QStringLiteral("Bench/assets")));
    const AppProject project{QStringLiteral("Bench"), QUrl::fromLocalFile(root.filePath(QStringLiteral("Bench")))};
    schema.save(project);
    AppState state;
    state.setActiveProject(project);
    state.setMysqlSource(config);
    state.design().setProjectDatabase(schema);
    QList<double> blockingTimes, generatorTimes, stateTimes, routingTimes;
    QString stateReply;
    for (int round = 0; round < rounds; ++round) {
        timer.restart();
        // The blocking call's result is dropped; only its time is kept, to set against the same
        // work run as a future.
        generator.planDatabaseQueryNow(question, config, schema.tables);
        blockingTimes << msSince(timer);
        timer.restart();
        QFuture<std::optional<QString>> planned = generator.planDatabaseQuery(question, config, schema.tables);
        waitFor(planned);
        generatorTimes << msSince(timer);
        timer.restart();
        // respond hands back a future, and the time until it does is the routing. The same timer
        // keeps running through waitFor, so stateTimes includes that routing.
        QFuture<QString> answer = state.respond(question);
        routingTimes << msSince(timer);
        waitFor(answer);
        stateTimes << msSince(timer);
        // A future that ends with no result prints as "no reply". Only the last round's reply is
        // printed.
        stateReply = answer.resultCount() ? answer.result() : QStringLiteral("no reply");
    }
    const double viaGenerator = median(generatorTimes);
    const double viaState = median(stateTimes);

    std::printf("state_chat_question: samples %.0f ms, plan run %.0f ms, query %.0f ms (%s), phrasing %.0f ms "
                "(sum %.0f ms)\n",
                samples, planRun, queryTime, qPrintable(query.sql), phrasing, steps);
    std::printf("state_chat_question: medians of %d: the generator's question %.0f ms blocking, %.0f ms as its "
                "future, through respond %.0f ms (%s)\n",
                rounds, median(blockingTimes), viaGenerator, viaState, qPrintable(stateReply));
    // The state's share is the median through respond less the median of the generator's future:
    // 900 ms against 880 ms gives 20 ms, which is 2.2 % of the whole.
    std::printf("state_chat_question: the state's own work (respond less the future) %.1f ms (%.1f %% of the "
                "whole), its routing %.2f ms\n",
                viaState - viaGenerator, 100.0 * (viaState - viaGenerator) / viaState, median(routingTimes));
    return 0;
}
