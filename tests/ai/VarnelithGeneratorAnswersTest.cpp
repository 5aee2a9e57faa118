// The generator's answers: page questions and database questions, through the
// built program as the worker over kit model folders whose rules are keyed on
// the instruction texts and on exact prompts, and, for database questions,
// real queries on the shared MariaDB server. A scripted worker that hangs
// stands in where a run must be killed.
#include "ai/VarnelithGenerator.h"

#include "ai/VarnelithAIError.h"
#include "data/MySQLConnectionConfig.h"
#include "project/AppProject.h"
#include "data/PageDesign.h"
#include "support/ModelKit.h"
#include "support/MySQLLive.h"
#include "support/QtPrinters.h"
#include "WorkerTestSupport.h"

#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <nlohmann/json.hpp>

#include <functional>

using FT = DatabaseSchema::FieldType;
using Cell = MySQLSource::DataCell;
using Row = QHash<QString, Cell>;

namespace {

// The rules below key on this text as a substring of the conversation, so a rule triggered by it
// fires for any page question whatever the prompt. It must match the generator's wording character
// for character, or such a rule never fires and the run gets the default reply.
const QString pageInstructions = QStringLiteral(
    "You are the Varnelith assistant. Answer questions about the user's page in one to four plain sentences. You "
    "receive a structural summary of the page's design and data — never source code. NEVER include code, SQL, "
    "PHP, JSON or file contents in your reply: describe, don't quote. If the summary cannot answer the question, "
    "say so plainly. Never modify files — you can only answer.");
// The plan run carries these instructions, and so does the repair run, so a rule keyed here also
// answers the repair unless a rule keyed on `repairOpening` is listed before it.
const QString planInstructions = QStringLiteral(
    "You translate a question about a connected MySQL database into one read-only query plan. Use ONLY the "
    "tables and fields listed. Reply with ONLY the JSON object — no markdown, no commentary. If the question is "
    "not answerable from this schema with one aggregate or one ordered listing, reply exactly: NOT_DATA");
const QString phrasingInstructions = QStringLiteral(
    "You are the Varnelith assistant. Answer the user's question about their connected database using ONLY the "
    "query result provided. Quote figures exactly as they appear. One to three plain sentences, no markdown. "
    "Never invent numbers or rows.");
// The answer expected when a page reply is rejected. The apostrophe is U+2019, so a plain
// apostrophe would not compare equal.
const QString pageFallback = QStringLiteral(
    "I couldn\u2019t answer that from the page alone — try asking about your data, or rephrase the question.");
// The first line of every repair prompt. Used as a trigger, it tells the repair run apart from the
// first plan run, which shares its instructions.
const QString repairOpening = QStringLiteral("Your previous reply could not be used:\n");

// One scripted reply. `trigger` is matched as a substring, and `reply` is returned verbatim.
struct Rule {
    QString trigger;
    QString reply;
    bool hang = false;  // the scripted worker only
};

// The kit model's reply when no rule matches. A test that expects a specific answer then sees this
// text instead, or a failed plan for database questions.
const QString unmatched = QStringLiteral("No rule matched.");

// A model whose reply is that of the first rule whose trigger occurs in the
// conversation, else `unmatched`.
TestSupport::ModelKit::Script kitScript(const QList<Rule>& rules)
{
    // Rules keep their order, and the first match wins, so callers list the more specific triggers
    // first. `hang` is dropped here because the kit model has no such behaviour.
    TestSupport::ModelKit::Script script;
    for (const Rule& rule : rules)
        script.rules.push_back({rule.trigger.toStdString(), rule.reply.toStdString()});
    script.defaultReply = unmatched.toStdString();
    return script;
}

// One model run as the worker received it.
struct Run {
    QString instructions;
    QString prompt;
    QString mode;
    // The default is true, so a log line without "pcc" fails the check in `expectAnswerRuns`.
    bool pcc = true;
    // Zero means no worker was noted; `stopWhenHanging` relies on this to mean "not hung yet".
    long pid = 0;
    bool hung = false;
};

// The scripted worker for one test: its script, and the log of the runs it answered.
class ScriptedModel {
public:
    // The environment variable tells the scripted worker where its script is. `script({})` writes
    // an empty script at once, so a worker started before any other `script` call still finds a
    // file.
    ScriptedModel()
    {
        m_env.set("VARNELITH_TEST_WORKER_SCRIPT", m_dir.file(QStringLiteral("script.json")));
        script({});
    }

    // The path comes from the build tree, so the scripted worker must be built before these tests
    // run.
    static QString program() { return QStringLiteral(VARNELITH_BINARY_DIR "/bin/scripted_worker"); }

    // Replaces the script and forgets earlier runs.
    void script(const QList<Rule>& rules, const QString& defaultReply = QStringLiteral("no rule matched"))
    {
        // The old log is removed first, so `runs()` reports only the runs made since this script
        // was written.
        QFile::remove(logPath());
        // The script names the log path, which ties the worker's log to the file that `runs()`
        // reads.
        nlohmann::json json{{"default", defaultReply.toStdString()},
                            {"log", logPath().toStdString()},
                            {"rules", nlohmann::json::array()}};
        for (const Rule& rule : rules) {
            json["rules"].push_back({{"trigger", rule.trigger.toStdString()},
                                     {"reply", rule.reply.toStdString()},
                                     {"hang", rule.hang}});
        }
        m_dir.write(QStringLiteral("script.json"), QByteArray::fromStdString(json.dump()));
    }

    // The log holds one JSON object per line, in the order the runs were logged. The returned list
    // keeps that order, which `expectAnswerRuns` compares exactly.
    QList<Run> runs() const
    {
        QList<Run> runs;
        for (const QByteArray& line : TestSupport::readFile(logPath()).split('\n')) {
            if (line.isEmpty())
                continue;
            // A line being written while a stop check reads is skipped until it is whole.
            const auto job = nlohmann::json::parse(line.toStdString(), nullptr, false);
            if (job.is_discarded())
                continue;
            runs << Run{QString::fromStdString(job.value("instructions", "")),
                        QString::fromStdString(job.value("prompt", "")), QString::fromStdString(job.value("mode", "")),
                        job.value("pcc", true), job.value("pid", 0L), job.value("hung", false)};
        }
        return runs;
    }

private:
    QString logPath() const { return m_dir.file(QStringLiteral("runs.jsonl")); }

    TestSupport::TempDir m_dir;  // made before a fixture moves TMPDIR
    // Members are destroyed in reverse order, so this environment setting goes before the folder
    // its path points into.
    EnvironmentScope m_env;
};

// Every run here asks the system model to answer: mode "answer", never the large model.
void expectAnswerRuns(const QList<Run>& runs, const QStringList& instructions, const char* name)
{
    // Comparing the whole list checks both how many answer runs happened and their order, not just
    // that each one was of the right kind.
    QStringList seen;
    for (const Run& run : runs) {
        seen << run.instructions;
        EXPECT_EQ(run.mode, QStringLiteral("answer")) << name;
        EXPECT_FALSE(run.pcc) << name;
    }
    EXPECT_EQ(seen, instructions) << name;
}

// `/proc/<pid>/stat` has the state letter two bytes after the ")" that ends the command name.
// `lastIndexOf` finds that ")" even if the name itself contains one. For "812 (scripted_worker) S
// …" the letter is S, so the worker is living. A zombie (Z) or dead (X) state counts as gone. An
// unreadable file gives an empty array, so `close` is -1 and the result is false.
bool isLiving(long pid)
{
    const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// A stop check that answers true once a run has reached a hanging rule, and
// notes that run's worker.
StopCheck stopWhenHanging(const ScriptedModel& model, long* hungPid)
{
    // `model` is captured by reference and must outlive the check. Every call rereads the whole
    // log. If several runs are marked hung, the last one's pid is kept. `*hungPid` must start at
    // 0, because it is never reset here.
    return [&model, hungPid] {
        for (const Run& run : model.runs()) {
            if (run.hung)
                *hungPid = run.pid;
        }
        return *hungPid != 0;
    };
}

// What a call ended with: its answer, none, or the kind and text of its error.
struct Outcome {
    QString kind;
    QString text;
    bool operator==(const Outcome&) const = default;
};
// GoogleTest finds this overload by name and uses it to print an `Outcome` in failure messages.
void PrintTo(const Outcome& o, std::ostream* out) { *out << o.kind.toStdString() << ": " << o.text.toStdString(); }

// Catch clauses are tried in order, so a `CancellationError` reports as "cancelled" even if it is
// also a `VarnelithAIError`. Exceptions of any other type escape and fail the test.
Outcome outcomeOf(const std::function<std::optional<QString>()>& call)
{
    try {
        const auto answer = call();
        return answer ? Outcome{QStringLiteral("answer"), *answer} : Outcome{QStringLiteral("none"), {}};
    } catch (const CancellationError& e) {
        return {QStringLiteral("cancelled"), e.message()};
    } catch (const VarnelithAIError& e) {
        return {QStringLiteral("ai"), e.message()};
    } catch (const MySQLSource::MySQLSourceError& e) {
        return {QStringLiteral("mysql"), e.message()};
    }
}

Outcome answered(const QString& text) { return {QStringLiteral("answer"), text}; }
const Outcome none{QStringLiteral("none"), {}};

// ---- Questions that need no database ----

class GeneratorAnswers : public ModelWorkerFixture {
protected:
    // Writes the kit model into the folder that `modelFolder(false)` names; the tests below later
    // delete that same folder.
    void useModel(const QList<Rule>& rules) { writeModel(false, kitScript(rules)); }

    // A project whose "home" page records a table of orders.
    AppProject project()
    {
        AppProject project;
        project.name = QFileInfo(m_project.path()).fileName();
        project.url = QUrl::fromLocalFile(m_project.path());
        DatabaseSchema schema;
        schema.tables = {{QStringLiteral("orders"),
                          {{QStringLiteral("id"), FT::number, true}, {QStringLiteral("total"), FT::number, false}},
                          {},
                          {},
                          {}}};
        schema.save(project);
        PageDesign::savePageDesigns(
            {{QStringLiteral("home"), {QStringLiteral("orders"), QStringLiteral("table"), {}, {}}}}, project);
        return project;
    }

    // The project is rebuilt and saved on every question, so each case reads fresh files. An empty
    // `stop` means the call is never cancelled.
    Outcome askAboutHome(const QString& question, const StopCheck& stop = {})
    {
        const AppProject home = project();
        // `home` is captured by reference, which is only valid because `outcomeOf` calls the
        // lambda before returning.
        return outcomeOf([&] { return m_generator.answerPageQuestionNow(question, home, QStringLiteral("home"), stop); });
    }

    TestSupport::TempDir m_project;
    VarnelithGenerator m_generator{QStringLiteral("Build the page.")};
};

TEST_F(GeneratorAnswers, PageQuestionAsksAboutTheSummaryAndGuardsTheReply)
{
    const QString question = QStringLiteral("Which table does this page show?");
    // The prompt uses curly quotes around “home”, and the trigger only matches if the generator
    // produces the same characters.
    const QString prompt = QStringLiteral(
        "Page: home\n\nPage summary:\n\nPage “home”:\n- Main view: table of orders (id: number, total: number)"
        "\n\nQuestion: Which table does this page show?");
    // The first two cases show the prompt and the instructions the run received. The last two show
    // that a reply holding a PHP tag, checked without regard to case, or a fenced block is
    // replaced by `pageFallback`.
    struct Case {
        const char* name;
        QList<Rule> rules;
        Outcome expected;
    } cases[] = {
        {"the exact prompt is answered", {{prompt, QStringLiteral("It shows your orders as a table.")}},
         answered(QStringLiteral("It shows your orders as a table."))},
        {"with the page instructions", {{pageInstructions, QStringLiteral("The instructions were read.")}},
         answered(QStringLiteral("The instructions were read."))},
        {"an upper-case PHP tag gives the fallback", {{prompt, QStringLiteral("It holds <?PHP echo $total; ?> in a cell.")}},
         answered(pageFallback)},
        {"a fenced block gives the fallback", {{prompt, QStringLiteral("Like this:\n```\n<table>\n```")}},
         answered(pageFallback)},
    };
    for (const Case& c : cases) {
        useModel(c.rules);
        EXPECT_EQ(askAboutHome(question), c.expected) << c.name;
    }
    // The page question's runs leave nothing behind in the scratch area.
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(GeneratorAnswers, PageQuestionWithoutSystemModelRunsNothing)
{
    // A run would first need its folder in TMPDIR, which cannot be made inside a file.
    environment().set("TMPDIR", scratch(QStringLiteral("tmp/not-a-folder")));
    // Opening for writing creates an empty regular file at that path, so TMPDIR names a file, not
    // a folder.
    QFile(scratch(QStringLiteral("tmp/not-a-folder"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(askAboutHome(QStringLiteral("What is here?")),
              (Outcome{QStringLiteral("ai"),
                       QStringLiteral("The system language models are unavailable: model not ready — add a system "
                                      "model folder at ~/.local/share/Varnelith/SystemModel.")}));
    // Only the blocking file remains, so the failed attempt created nothing else.
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("not-a-folder")});
}

TEST_F(GeneratorAnswers, CancelledPageQuestionKillsItsWorker)
{
    useModel({});  // the page question looks for it; the scripted worker answers
    AIWorker::setExecutableOverride(ScriptedModel::program());
    {
        ScriptedModel hanging;
        // This rule has an empty reply and hangs, so the worker stays alive until it is killed.
        hanging.script({{pageInstructions, {}, true}});
        long hung = 0;
        EXPECT_EQ(askAboutHome(QStringLiteral("What is here?"), stopWhenHanging(hanging, &hung)),
                  (Outcome{QStringLiteral("cancelled"), QStringLiteral("The request was cancelled.")}));
        // `ASSERT_NE` ends the test here if the hang was never reached, rather than letting
        // `isLiving(0)` read `/proc/0`.
        ASSERT_NE(hung, 0);
        EXPECT_FALSE(isLiving(hung));
        expectAnswerRuns(hanging.runs(), {pageInstructions}, "page question");
    }
    EXPECT_EQ(leftovers(), QStringList());
}

// The result lines: cells as text, skipped columns, and the suffix counting rows.
TEST_F(GeneratorAnswers, PhrasingPromptListsTheResult)
{
    const QStringList columns{QStringLiteral("flag"),    QStringLiteral("count"), QStringLiteral("whole"),
                              QStringLiteral("half"),    QStringLiteral("word"),  QStringLiteral("blank"),
                              QStringLiteral("nothing"), QStringLiteral("absent")};
    // "unlisted" is not in `columns`, so it never prints, and "absent" has no cell in any row.
    // Printing shows a bool as 1 or 0, and a 3.0 double as "3". The exact string "NULL", the empty
    // string and a null cell are all left out, while a lowercase "null" is kept.
    const Row full{{QStringLiteral("flag"), Cell::fromBool(true)},     {QStringLiteral("count"), Cell::fromInt(-42)},
                   {QStringLiteral("whole"), Cell::fromDouble(3.0)},  {QStringLiteral("half"), Cell::fromDouble(2.5)},
                   {QStringLiteral("word"), Cell::fromString(QStringLiteral("NULL"))},
                   {QStringLiteral("blank"), Cell::fromString({})},   {QStringLiteral("nothing"), Cell::null()},
                   {QStringLiteral("unlisted"), Cell::fromString(QStringLiteral("hidden"))}};
    const Row sparse{{QStringLiteral("flag"), Cell::fromBool(false)},
                     {QStringLiteral("word"), Cell::fromString(QStringLiteral("null"))}};
    // Every listed cell of this row is left out, so it gives no line but still counts toward the
    // total.
    const Row empty{{QStringLiteral("word"), Cell::fromString(QStringLiteral("NULL"))},
                    {QStringLiteral("nothing"), Cell::null()},
                    {QStringLiteral("unlisted"), Cell::fromInt(7)}};
    QList<Row> twenty;
    for (int n = 1; n <= 20; ++n)
        twenty << Row{{QStringLiteral("count"), Cell::fromInt(n)}};
    QString fifteenLines;
    for (int n = 1; n <= 15; ++n)
        fifteenLines += QStringLiteral("\ncount: %1").arg(n);

    // The question and description passed to `phrase` reappear verbatim in the head.
    const QString head =
        QStringLiteral("Question: How are the orders?\n\nQuery run: rows of orders (up to 20)\n\nResult:");
    // No suffix is added when every matching row gave a line, as in the first case (2 of 2). In
    // the second case three rows match, but only two give lines, so the suffix reads "2 of 3". In
    // the fourth case the result has no lines, so the head is followed by an empty line and then
    // "0 of 1".
    struct Case {
        const char* name;
        QList<Row> rows;
        QString prompt;
    } cases[] = {
        {"cells in column order, printable ones only", {full, sparse},
         head + QStringLiteral("\nflag: 1, count: -42, whole: 3, half: 2.5\nflag: 0, word: null")},
        {"a row of nulls gives no line but counts", {full, empty, sparse},
         head + QStringLiteral("\nflag: 1, count: -42, whole: 3, half: 2.5\nflag: 0, word: null"
                               "\n(showing the first 2 of 3 matching rows)")},
        {"twenty rows show the first fifteen", twenty,
         head + fifteenLines + QStringLiteral("\n(showing the first 15 of 20 matching rows)")},
        {"only empty rows: no lines at all", {empty},
         head + QStringLiteral("\n\n(showing the first 0 of 1 matching rows)")},
    };
    const auto phrase = [&](const QList<Row>& rows) {
        return outcomeOf([&] {
            return m_generator.answerFromQueryResultNow(QStringLiteral("How are the orders?"),
                                                        QStringLiteral("rows of orders (up to 20)"), columns, rows);
        });
    };
    for (const Case& c : cases) {
        useModel({{c.prompt, QStringLiteral("The prompt was exact.")}});
        EXPECT_EQ(phrase(c.rows), answered(QStringLiteral("The prompt was exact."))) << c.name;
    }
    useModel({{phrasingInstructions, QStringLiteral("The instructions were read.")}});
    EXPECT_EQ(phrase({full}), answered(QStringLiteral("The instructions were read.")));

    // No rows, no run: without a model folder any run would fail.
    std::filesystem::remove_all(modelFolder(false));
    EXPECT_EQ(phrase({}), answered(QStringLiteral("I checked your database — no records match that question.\n"
                                                  "(rows of orders (up to 20))")));
}

// The futures run the blocking forms on the generator's pool: answers and
// errors travel in them, and cancelling one kills its worker.
TEST_F(GeneratorAnswers, FuturesCarryAnswersErrorsAndCancellation)
{
    const AppProject home = project();
    // The rules are keyed on instructions, so the two concurrent runs cannot take each other's
    // replies.
    useModel({{pageInstructions, QStringLiteral("It shows your orders.")},
              {phrasingInstructions, QStringLiteral("One order matched.")}});
    QFuture<QString> page = m_generator.answerPageQuestion(QStringLiteral("What is here?"), home, QStringLiteral("home"));
    // Both futures are started before either result is read, so their runs may overlap.
    QFuture<QString> phrased = m_generator.answerFromQueryResult(
        QStringLiteral("How many?"), QStringLiteral("count of orders"), {QStringLiteral("total")},
        {Row{{QStringLiteral("total"), Cell::fromInt(1)}}});
    // `QFuture::result` waits for the future and rethrows an exception it stores. That is how
    // errors reach `outcomeOf` here.
    EXPECT_EQ(outcomeOf([&] { return page.result(); }), answered(QStringLiteral("It shows your orders.")));
    EXPECT_EQ(outcomeOf([&] { return phrased.result(); }), answered(QStringLiteral("One order matched.")));

    std::filesystem::remove_all(modelFolder(false));
    QFuture<QString> missing =
        m_generator.answerPageQuestion(QStringLiteral("What is here?"), home, QStringLiteral("home"));
    // The future form fails with the same error text as the blocking form.
    EXPECT_EQ(outcomeOf([&] { return missing.result(); }),
              (Outcome{QStringLiteral("ai"),
                       QStringLiteral("The system language models are unavailable: model not ready — add a system "
                                      "model folder at ~/.local/share/Varnelith/SystemModel.")}));

    // The page question checks for the model folder before running, so a folder is needed even
    // though the scripted worker answers.
    useModel({});
    AIWorker::setExecutableOverride(ScriptedModel::program());
    {
        ScriptedModel hanging;
        hanging.script({{pageInstructions, {}, true}});
        QFuture<QString> cancelled =
            m_generator.answerPageQuestion(QStringLiteral("What is here?"), home, QStringLiteral("home"));
        long hung = 0;
        const StopCheck reachedHang = stopWhenHanging(hanging, &hung);
        // The loop polls the log every 20 ms until the hanging worker is logged. Only then is
        // cancelling guaranteed to meet a live worker.
        while (!reachedHang())  // the hanging worker waits for us; ctest's limit bounds a broken run
            QThread::msleep(20);
        cancelled.cancel();
        // Waiting for the future to finish means the kill has happened before `isLiving` is
        // checked.
        cancelled.waitForFinished();
        EXPECT_TRUE(cancelled.isCanceled());
        EXPECT_FALSE(isLiving(hung));
    }
    EXPECT_EQ(leftovers(), QStringList());
}

// ---- Database questions on the shared MariaDB server ----

class GeneratorDatabaseAnswers : public TestSupport::MySQLLive {
protected:
    void SetUp() override
    {
        MySQLLive::SetUp();
        // When the base fixture skips, for example when no server is reachable, nothing below may
        // run.
        if (IsSkipped())
            return;
        // The data search is limited to the temp folder, where `useModel` writes
        // Varnelith/SystemModel. The "none" entry names a path that is never created.
        m_env.set("XDG_DATA_HOME", m_dataHome.path());
        m_env.set("XDG_DATA_DIRS", m_dataHome.file(QStringLiteral("none")));
        AIWorker::setExecutableOverride(QStringLiteral(VARNELITH_BINARY_DIR "/bin/varnelith"));
        // The `items` values are inserted out of order, so any ordering in the results comes from
        // the query. The `readings` table holds one row that is NULL in both columns.
        execute({QStringLiteral("CREATE TABLE orders (id INT, customer VARCHAR(40), total DOUBLE, placed DATE)"),
                 QStringLiteral("INSERT INTO orders VALUES (1, 'Ada', 12.5, '2026-12-01'), (2, 'Bo', 7, "
                                "'2026-12-02'), (3, 'Cy', 30, '2026-12-03')"),
                 QStringLiteral("CREATE TABLE items (n INT)"),
                 QStringLiteral("INSERT INTO items VALUES (5), (2), (9), (1), (14), (3), (20), (7), (11), (4), (6), "
                                "(8), (10), (12), (13), (15), (16), (17), (18), (19)"),
                 QStringLiteral("CREATE TABLE readings (label VARCHAR(20) NULL, amount DOUBLE NULL)"),
                 QStringLiteral("INSERT INTO readings VALUES ('c', 3), (NULL, NULL), ('a', 2.5)")});
    }
    void TearDown() override
    {
        // The executable override is process-wide, so it is reset here to keep it out of later
        // tests.
        AIWorker::setExecutableOverride(std::nullopt);
        MySQLLive::TearDown();
    }

    void useModel(const QList<Rule>& rules)
    {
        const std::filesystem::path folder =
            QFile::encodeName(m_dataHome.file(QStringLiteral("Varnelith/SystemModel"))).toStdString();
        // The folder is removed before writing, so no earlier case's rules can linger.
        std::filesystem::remove_all(folder);
        TestSupport::ModelKit::write(kitScript(rules), folder);
    }

    // The schema handed to the planner, mirroring the tables created in `SetUp`.
    static QList<DatabaseSchema::Table> tables()
    {
        return {{QStringLiteral("orders"),
                 {{QStringLiteral("id"), FT::number, false},
                  {QStringLiteral("customer"), FT::text, false},
                  {QStringLiteral("total"), FT::number, false},
                  {QStringLiteral("placed"), FT::date, false}},
                 {},
                 {},
                 {}},
                {QStringLiteral("items"), {{QStringLiteral("n"), FT::number, false}}, {}, {}, {}},
                {QStringLiteral("readings"),
                 {{QStringLiteral("label"), FT::text, false}, {QStringLiteral("amount"), FT::number, false}},
                 {},
                 {},
                 {}}};
    }

    // The listing the model sees for a question about orders: all three
    // tables, an example row of the one it names.
    static QString ordersSchemaText()
    {
        // In the example row every value is quoted, numbers included. The row is `orders`' first
        // inserted row.
        return QStringLiteral(
            "Tables:\n"
            "- orders: id (number), customer (text), total (number), placed (date)\n"
            "  example: {\"id\": \"1\", \"customer\": \"Ada\", \"total\": \"12.5\", \"placed\": \"2026-12-01\"}\n"
            "- items: n (number)\n"
            "- readings: label (text), amount (number)");
    }

    // Both overloads pass the same `tables()`. Only the connection differs, which is how
    // `RunnerErrorsPropagate` points the query at a closed port.
    Outcome ask(const QString& question, const StopCheck& stop = {}) { return ask(question, m_config, stop); }
    Outcome ask(const QString& question, const MySQLConnectionConfig& connection, const StopCheck& stop = {})
    {
        return outcomeOf([&] { return m_generator.planDatabaseQueryNow(question, connection, tables(), stop); });
    }

    TestSupport::TempDir m_dataHome;  // made before TMPDIR moves
    EnvironmentScope m_env;
    VarnelithGenerator m_generator{QStringLiteral("Build the page.")};
};

const QString countPlan = QStringLiteral(R"({"table": "orders", "aggregate": "count"})");
// The same plan as `countPlan`, written without spaces.
const QString repairedCountPlan = QStringLiteral(R"({"table":"orders","aggregate":"count"})");
// Two problems: an unknown aggregate and a filter on no field of the table.
const QString twoProblemPlan =
    QStringLiteral(R"({"table": "orders", "aggregate": "median", "filters": [{"field": "ghost", "value": "x"}]})");
// The problem text the repair prompt must quote: one sentence per problem, in this order,
// separated by a space.
const QString twoProblems =
    QStringLiteral("aggregate must be count, sum, avg, min, max or none. Filter fields must be fields of orders.");

// Each reply shows which steps ran: a repair that should not happen, or a
// phrasing after none, would change the outcome.
TEST_F(GeneratorDatabaseAnswers, PlansRepairsAndPhrases)
{
    // Each case's replies make a wrong step visible. In the first case, a repair would answer the
    // count. In the second, a repair would return NOT_DATA. In "two invalid replies", a second
    // repair would get the unmatched reply. The "no rows" case shows that a plan without a
    // `rowLimit` is described as "(up to 10)", and that filters are described as "where customer =
    // 'Nobody'".
    struct Case {
        const char* name;
        QString firstReply;
        QString repairReply;
        QString phrasing;
        Outcome expected;
    } cases[] = {
        {"NOT_DATA at once: none, never repaired", QStringLiteral("NOT_DATA"), repairedCountPlan,
         QStringLiteral("There are 3 orders."), none},
        {"a plan at once: phrased without repair", countPlan, QStringLiteral("NOT_DATA"),
         QStringLiteral("There are 3 orders."), answered(QStringLiteral("There are 3 orders."))},
        {"no plan, then a plan: repaired and phrased", QStringLiteral("You want the number of orders."),
         repairedCountPlan, QStringLiteral("There are 3 orders."), answered(QStringLiteral("There are 3 orders."))},
        {"no plan, then NOT_DATA: none", twoProblemPlan, QStringLiteral("NOT_DATA"),
         QStringLiteral("There are 3 orders."), none},
        {"two invalid replies: none", twoProblemPlan, QStringLiteral("Still no plan, sorry."),
         QStringLiteral("There are 3 orders."), none},
        {"phrasing with code: the fallback with the description", countPlan, QStringLiteral("NOT_DATA"),
         QStringLiteral("Counted with ```SELECT COUNT(*) FROM orders```."),
         answered(QStringLiteral("Your data shows: count of orders. The summary came back garbled — please ask again."))},
        {"no rows: the no-records text without phrasing",
         QStringLiteral(R"({"table": "orders", "aggregate": "none", "filters": [{"field": "customer", "op": "equals", "value": "Nobody"}]})"),
         QStringLiteral("NOT_DATA"), QStringLiteral("There are no orders."),
         answered(QStringLiteral("I checked your database — no records match that question.\n"
                                 "(rows of orders (up to 10) where customer = 'Nobody')"))},
    };
    for (const Case& c : cases) {
        // The repair's prompt runs under the plan instructions too, so its rule comes first.
        useModel({{repairOpening, c.repairReply}, {phrasingInstructions, c.phrasing}, {planInstructions, c.firstReply}});
        EXPECT_EQ(ask(QStringLiteral("How many orders are there?")), c.expected) << c.name;
    }
}

// The exact prompts of a repaired question, each the trigger of the next
// reply: the first prompt, the repair quoting the first 600 user-perceived
// characters of the failed reply with its problems, and the phrasing of the
// repaired plan's real result.
TEST_F(GeneratorDatabaseAnswers, RepairQuotesTheFailedReplyAndTheResultIsPhrased)
{
    QString accents;
    // 700 accented letters make 1400 UTF-16 code units.
    for (int i = 0; i < 700; ++i)
        accents += QStringLiteral("e\u0301");  // two code units, one character
    const QString preamble = QStringLiteral("Here is the plan: ");  // 18 characters
    const QString question = QStringLiteral("Which orders were the largest?");
    // `section(sep, 1)` keeps the text after the first separator, up to any second one. The prompt
    // is rebuilt below with the separator put back.
    const QString shape = QString::fromUtf8(TestSupport::readFile(TestSupport::sourceDir()
                                                                  + QStringLiteral("/tests/ai/data/plan-prompt.txt")))
                              .section(QStringLiteral("\n\nReply with only"), 1);
    const QString firstPrompt = QStringLiteral("Database: ") + m_database + QStringLiteral("\n\n")
                                + ordersSchemaText() + QStringLiteral("\n\nQuestion: ") + question
                                + QStringLiteral("\n\nReply with only") + shape;
    // The quote keeps the first 600 characters: the 18-character preamble plus 582 accented
    // letters, which is 2 × 582 = 1164 code units. No letter is split from its accent, and the
    // plan JSON falls outside the quote. The listed problems still come from the full reply.
    const QString repairPrompt =
        repairOpening + preamble + accents.left(2 * (600 - preamble.size())) + QStringLiteral("\n\nProblems: ")
        + twoProblems + QStringLiteral("\n\n") + ordersSchemaText() + QStringLiteral("\n\nQuestion: ") + question
        + QStringLiteral("\n\nReply with ONLY the corrected JSON object, or exactly NOT_DATA.");
    // Without an "order" key, the listing is described as "newest first" even for a number field.
    // `rowLimit` 2 gives "(up to 2)".
    const QString description = QStringLiteral("rows of orders, by total newest first (up to 2)");
    // Only two rows come back and both give lines, so no suffix follows. The date appears as
    // stored.
    const QString phrasingPrompt = QStringLiteral("Question: ") + question + QStringLiteral("\n\nQuery run: ")
                                   + description
                                   + QStringLiteral("\n\nResult:\nid: 3, customer: Cy, total: 30, placed: 2026-12-03"
                                                    "\nid: 1, customer: Ada, total: 12.5, placed: 2026-12-01");
    const QString listing =
        QStringLiteral(R"({"table": "orders", "aggregate": "none", "orderByField": "total", "rowLimit": 2})");

    struct Case {
        const char* name;
        QList<Rule> rules;
        Outcome expected;
    } cases[] = {
        {"every prompt exact",
         {{firstPrompt, preamble + accents + QLatin1Char(' ') + twoProblemPlan},
          {repairPrompt, listing},
          {phrasingPrompt, QStringLiteral("Cy placed the largest order.")}},
         answered(QStringLiteral("Cy placed the largest order."))},
        {"the phrasing is asked after \"Query run: \" and the description",
         {{firstPrompt, preamble + accents + QLatin1Char(' ') + twoProblemPlan},
          {repairPrompt, listing},
          {QStringLiteral("Query run: ") + description + QStringLiteral("\n\nResult:\n"),
           QStringLiteral("The description came through.")}},
         answered(QStringLiteral("The description came through."))},
    };
    for (const Case& c : cases) {
        useModel(c.rules);
        EXPECT_EQ(ask(question), c.expected) << c.name;
    }
}

// Result lines of real queries: at most fifteen, and rows without a value
// count in the suffix but give no line.
TEST_F(GeneratorDatabaseAnswers, ResultLinesOfRealQueries)
{
    // The first fifteen values of `n` in ascending order, one line each.
    QString fifteen;
    for (int n = 1; n <= 15; ++n)
        fifteen += QStringLiteral("\nn: %1").arg(n);
    // With "asc" the order is described as "oldest first". The all-NULL reading gives no line
    // wherever it sorts, but it still counts, giving "2 of 3".
    struct Case {
        const char* name;
        QString plan;
        QString phrasingPrompt;
    } cases[] = {
        {"twenty rows",
         QStringLiteral(R"({"table": "items", "aggregate": "none", "orderByField": "n", "order": "asc", "rowLimit": 20})"),
         QStringLiteral("Question: List them.\n\nQuery run: rows of items, by n oldest first (up to 20)\n\nResult:")
             + fifteen + QStringLiteral("\n(showing the first 15 of 20 matching rows)")},
        {"three rows, one all NULL",
         QStringLiteral(R"({"table": "readings", "aggregate": "none", "orderByField": "amount", "order": "asc"})"),
         QStringLiteral("Question: List them.\n\nQuery run: rows of readings, by amount oldest first (up to 10)\n\n"
                        "Result:\nlabel: a, amount: 2.5\nlabel: c, amount: 3\n(showing the first 2 of 3 matching rows)")},
    };
    for (const Case& c : cases) {
        // The exact phrasing prompt is listed before the plan instructions, so a phrasing run is
        // matched by its own rule first.
        useModel({{c.phrasingPrompt, QStringLiteral("Here they are.")}, {planInstructions, c.plan}});
        EXPECT_EQ(ask(QStringLiteral("List them.")), answered(QStringLiteral("Here they are."))) << c.name;
    }
}

TEST_F(GeneratorDatabaseAnswers, RunnerErrorsPropagate)
{
    MySQLConnectionConfig nowhere = m_config;
    // `freePort` picks a port with no listener, so the plan succeeds and the query's connection is
    // the step that fails.
    nowhere.port = TestSupport::freePort();
    useModel({{phrasingInstructions, QStringLiteral("There are 3 orders.")}, {planInstructions, countPlan}});

    const Outcome outcome = ask(QStringLiteral("How many orders are there?"), nowhere);
    EXPECT_EQ(outcome.kind, QStringLiteral("mysql"));
    // Either marker is accepted as evidence that the connection was refused.
    EXPECT_TRUE(outcome.text.contains(QStringLiteral("2002"))
                || outcome.text.contains(QStringLiteral("Connection refused")))
        << outcome.text.toStdString();
}

TEST_F(GeneratorDatabaseAnswers, FuturesCarryAnswersAndErrors)
{
    useModel({{phrasingInstructions, QStringLiteral("There are 3 orders.")}, {planInstructions, countPlan}});
    MySQLConnectionConfig nowhere = m_config;
    nowhere.port = TestSupport::freePort();
    // Both futures share one generator. The refused connection must not disturb the counted
    // answer.
    QFuture<std::optional<QString>> counted =
        m_generator.planDatabaseQuery(QStringLiteral("How many orders are there?"), m_config, tables());
    QFuture<std::optional<QString>> refused =
        m_generator.planDatabaseQuery(QStringLiteral("How many orders are there?"), nowhere, tables());
    EXPECT_EQ(outcomeOf([&] { return counted.result(); }), answered(QStringLiteral("There are 3 orders.")));
    EXPECT_EQ(outcomeOf([&] { return refused.result(); }).kind, QStringLiteral("mysql"));
}

// Unlike the page question, a database question does not look for the model
// first: the worker reports it missing on the first run.
TEST_F(GeneratorDatabaseAnswers, WithoutSystemModelTheWorkerReportsIt)
{
    // No `useModel` call was made, so no model folder exists and the worker's own message is
    // wrapped in the generator's prefix.
    EXPECT_EQ(ask(QStringLiteral("How many orders are there?")),
              (Outcome{QStringLiteral("ai"), QStringLiteral("The system language models are unavailable: The "
                                                            "system language model is unavailable..")}));
}

// A cancelled question kills the running worker and starts no further step.
TEST_F(GeneratorDatabaseAnswers, CancelledQuestionKillsItsWorker)
{
    // The model object is made before the override, so its script variable is set before any
    // worker starts.
    ScriptedModel model;
    AIWorker::setExecutableOverride(ScriptedModel::program());
    struct Case {
        const char* name;
        QList<Rule> rules;
        QStringList instructions;  // of the runs that started
    } cases[] = {
        {"while planning", {{planInstructions, {}, true}}, {planInstructions}},
        {"while phrasing", {{phrasingInstructions, {}, true}, {planInstructions, countPlan}},
         {planInstructions, phrasingInstructions}},
    };
    for (const Case& c : cases) {
        // Rewriting the script clears the log, so each case's `runs()` holds only its own runs.
        model.script(c.rules);
        long hung = 0;
        EXPECT_EQ(ask(QStringLiteral("How many orders are there?"), stopWhenHanging(model, &hung)),
                  (Outcome{QStringLiteral("cancelled"), QStringLiteral("The request was cancelled.")}))
            << c.name;
        EXPECT_NE(hung, 0) << c.name;
        EXPECT_FALSE(isLiving(hung)) << c.name;
        expectAnswerRuns(model.runs(), c.instructions, c.name);
    }

    // Cancelled once the plan run is under way: neither the query nor the
    // phrasing starts, whether the stop lands during that run or just after.
    model.script({{phrasingInstructions, QStringLiteral("There are 3 orders.")}, {planInstructions, countPlan}});
    // The check becomes true as soon as the plan run is logged. Whether it is seen during that run
    // or after it, no query or phrasing run follows, so the log ends with the one plan run.
    EXPECT_EQ(ask(QStringLiteral("How many orders are there?"), [&model] { return !model.runs().isEmpty(); }),
              (Outcome{QStringLiteral("cancelled"), QStringLiteral("The request was cancelled.")}));
    expectAnswerRuns(model.runs(), {planInstructions}, "stopped after planning");
}

}  // namespace
