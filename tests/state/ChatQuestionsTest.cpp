// Questions in the chat: the database path, the page path, their status
// texts and failure replies, and that no question changes anything.
#include "ChatFixture.h"

#include "data/DatabaseSchema.h"
#include "project/PHPInstallation.h"
#include "data/PageDesign.h"
#include "state/DesignFlow.h"

#include <functional>

namespace {

using FT = DatabaseSchema::FieldType;
using ChatTexts::planInstructions;

// Status written when a question takes the database path; the database cases expect it as their
// first status.
const QString checking = QStringLiteral("Checking your database…");
// Last status of any question that gets an answer on either path.
const QString answered = QStringLiteral("Answered — no changes made.");
// The reply when the plan names a table but nothing listens on the source's port.
const QString unreachable = QStringLiteral(
    "Your database server isn’t reachable right now (connection refused). Start MySQL/MariaDB, then ask again and "
    "I’ll check your data.");
// What the plan run answers in cases that should reach the database: a count over the orders
// table.
const QString countPlan = QStringLiteral(R"({"table": "orders", "aggregate": "count"})");
const QString indexAnswer = QStringLiteral("The home page welcomes your visitors.");
const QString aboutAnswer = QStringLiteral("The about page lists your orders in a table.");
// The page runs' prompts, down to the summary of Shop's "about".
const QString indexPrompt = QStringLiteral("Page: index\n\nPage summary:");
// Trigger for the "about" page run. The summary line comes from the saved page design and the
// orders schema that SetUp stores, so both must be in place for this rule to match.
const QString shopAboutPrompt = QStringLiteral(
    "Page: about\n\nPage summary:\n\nPage “about”:\n- Main view: table of orders (id: number, status: text)");

// One table, "orders", with a numeric id and a text status; its three optional settings stay
// unset.
DatabaseSchema ordersSchema()
{
    DatabaseSchema schema;
    schema.tables = {{QStringLiteral("orders"),
                      {{QStringLiteral("id"), FT::number, true}, {QStringLiteral("status"), FT::text, false}},
                      std::nullopt,
                      std::nullopt,
                      std::nullopt}};
    return schema;
}

// A source nobody answers at: its sample queries fail quietly, its query fails loudly.
MySQLConnectionConfig closedSource()
{
    // freePort yields a port with no listener on the loopback address, so a connection is refused
    // rather than timing out.
    return {QStringLiteral("127.0.0.1"), TestSupport::freePort(), QStringLiteral("shop"), QStringLiteral("secret"),
            QStringLiteral("shop")};
}

// Shop, whose "about" page shows its orders as a table, open on that page.
class ChatQuestionsTest : public ChatStateTest {
protected:
    // The order matters: the project must exist before its page, schema and designs are saved into
    // it. The in-memory schema is set last, because the router reads that copy and not the file.
    void SetUp() override
    {
        ChatStateTest::SetUp();
        shop = open(QStringLiteral("Shop"));
        addPage(shop, QStringLiteral("about"));
        ordersSchema().save(shop);
        PageDesign::savePageDesigns(
            {{QStringLiteral("about"), PageDesign{QStringLiteral("orders"), QStringLiteral("table"), {}, {}}}}, shop);
        state->design().setProjectDatabase(ordersSchema());
    }

    // The plan run answers `plan`; each page run answers for its page.
    void usePlan(const QString& plan)
    {
        // Rules are tried in order and the first trigger found in the conversation wins. The plan
        // instructions appear only in the plan run, so each page run falls through to its own page
        // prompt; anything else gets the fallback "No rule matched.".
        useSystemModel({{planInstructions, plan}, {shopAboutPrompt, aboutAnswer}, {indexPrompt, indexAnswer}});
    }

    // Asks and checks that nothing of the project, its page list or the preview moved.
    QString askUnchanged(const QString& question)
    {
        // Taken before asking; afterwards the project's files, its page list and the preview's
        // reload ID must all be equal.
        const QMap<QString, QByteArray> before = snapshot(shop);
        const QStringList pages = state->pages();
        const QUuid reload = state->preview().reloadID();
        // Cleared so that only this question's status texts are compared.
        statusTexts.clear();
        const QString reply = await(state->respond(question));
        EXPECT_EQ(snapshot(shop), before);
        EXPECT_EQ(state->pages(), pages);
        EXPECT_EQ(state->preview().reloadID(), reload);
        return reply;
    }

    AppProject shop;
};

// Each case resets the source, the schema and the model, because one state serves every case and
// keeps what the previous case left.
TEST_F(ChatQuestionsTest, PathsStatusTextsAndReplies)
{
    const QString question = QStringLiteral("how many orders are there?");
    // none clears the MySQL source; closed points it at a port nobody answers.
    enum class Source { none, closed };
    struct Case {
        const char* name;
        Source source;
        // True swaps in an empty schema, so the router has no tables to plan over even with a
        // source set.
        bool emptySchema;
        // False removes the system model folder, so every model run fails with the message
        // systemModelMissing builds.
        bool model;
        QString plan;
        QString reply;
        QStringList statuses;  // "<error>" stands for the runner's description
    } cases[] = {
        {"no live source: the page answers", Source::none, false, true, countPlan, indexAnswer,
         {QStringLiteral("Looking at index…"), answered}},
        {"a live source, no tables: the page answers", Source::closed, true, true, countPlan, indexAnswer,
         {QStringLiteral("Looking at index…"), answered}},
        {"NOT_DATA: on to the page", Source::closed, false, true, QStringLiteral("NOT_DATA"), indexAnswer,
         {checking, QStringLiteral("Looking at index…"), answered}},
        {"a plan for a closed port: unreachable", Source::closed, false, true, countPlan, unreachable,
         {checking, QStringLiteral("<error>")}},
        {"no system model: the page cannot answer", Source::none, false, false, countPlan,
         QStringLiteral("I couldn’t answer that: ") + systemModelMissing(),
         {QStringLiteral("Looking at index…"), systemModelMissing()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // std::optional(closedSource()) and std::nullopt share the conditional's optional type.
        state->setMysqlSource(c.source == Source::closed ? std::optional(closedSource()) : std::nullopt);
        state->design().setProjectDatabase(c.emptySchema ? DatabaseSchema::empty() : ordersSchema());
        if (c.model)
            usePlan(c.plan);
        else
            removeSystemModel();

        EXPECT_EQ(askUnchanged(question), c.reply);
        QStringList statuses = statusTexts;
        // The runner's message differs between clients, reporting either error code 2002 or
        // "Connection refused". So the second status is checked for either one and then replaced
        // before the list comparison. With any other number of statuses the list comparison alone
        // reports the mismatch.
        if (c.statuses.contains(QStringLiteral("<error>")) && statuses.size() == 2) {
            EXPECT_TRUE(statuses[1].contains(QStringLiteral("2002"))
                        || statuses[1].contains(QStringLiteral("Connection refused")))
                << statuses[1].toStdString();
            statuses[1] = QStringLiteral("<error>");
        }
        EXPECT_EQ(statuses, c.statuses);
        // After every case, whether it succeeded or failed, no run folder may remain in the
        // temporary folder.
        EXPECT_EQ(leftovers(), QStringList());
    }
}

// A server that refuses the login is reachable: its own message is the reply.
TEST_F(ChatQuestionsTest, WrongPasswordShowsTheServersMessage)
{
    LiveDatabase live;
    live.start();
    // start() may skip the test or fail fatally when no server can be run; both end the test here.
    if (IsSkipped() || HasFatalFailure())
        return;
    live.run({QStringLiteral("CREATE TABLE orders (id INT PRIMARY KEY, status VARCHAR(20))")});
    MySQLConnectionConfig wrong = live.config();
    // The account and the table exist, so the server is reachable but refuses this login.
    wrong.password += QStringLiteral("-wrong");
    state->setMysqlSource(wrong);
    usePlan(countPlan);

    const QString reply = askUnchanged(QStringLiteral("how many orders are there?"));
    // Exactly two statuses: the check, then the server's own refusal text.
    ASSERT_EQ(statusTexts.size(), 2);
    EXPECT_EQ(statusTexts.first(), checking);
    EXPECT_TRUE(statusTexts.last().contains(QStringLiteral("Access denied"))) << statusTexts.last().toStdString();
    // The reply repeats that refusal text after a fixed prefix.
    EXPECT_EQ(reply, QStringLiteral("I couldn’t read your database: ") + statusTexts.last());
    live.stop();
}

// The page path asks about the page the user looks at when it starts, in the
// project the question was asked for. Another project opened meanwhile
// leaves the asked project's page in place.
TEST_F(ChatQuestionsTest, PageOfTheAskedProject)
{
    // A free port for the server that the first case starts, so it cannot clash with another
    // listener; the setting is removed at the end.
    Platform::userDefaults()->setValue(QStringLiteral("preferredServerPort"), TestSupport::freePort());
    // startServer needs a PHP installation that is marked as checked.
    state->server().setPhp(PHPInstallation{TestSupport::phpPath(), QStringLiteral("8.2")});
    state->server().setPhpChecked(true);
    const AppProject blog = makeProject(QStringLiteral("Blog"));
    state->setMysqlSource(closedSource());
    // NOT_DATA sends every question on to the page path, after the database check.
    usePlan(QStringLiteral("NOT_DATA"));
    const QString question = QStringLiteral("how many orders are there?");

    // Set by the first case's lambda and checked after the loop, so the server start has time to
    // finish.
    QFuture<void> serverStart;
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        QString page;
        QString reply;
    } cases[] = {
        {"another project made current",
         [&] {
             state->setActiveProject(blog);
             state->openProject(blog);
             serverStart = state->startServer();
         },
         QStringLiteral("about"), aboutAnswer},
        {"another page of the same project", [&] { state->selectPage(QStringLiteral("index")); },
         QStringLiteral("index"), indexAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from Shop on "about", with the source and schema set again, since the
        // first case switches projects.
        activate(shop);
        state->setMysqlSource(closedSource());
        state->design().setProjectDatabase(ordersSchema());
        state->setCurrentPage(QStringLiteral("about"));
        statusTexts.clear();
        // The reply is requested before meanwhile runs, so the switch happens while the plan run
        // is pending. The page path starts only after that run returns NOT_DATA.
        QFuture<QString> reply = state->respond(question);
        c.meanwhile();
        EXPECT_EQ(await(reply), c.reply);
        QStringList looking;
        // Only the "Looking at" texts are compared, because opening Blog or starting its server
        // may write other statuses.
        for (const QString& text : statusTexts)
            if (text.startsWith(QStringLiteral("Looking at ")))
                looking << text;
        // Exactly one page was looked at. In the first case it is still "about" of Shop, and in
        // the second it is "index", selected before the page run began.
        EXPECT_EQ(looking, QStringList{QStringLiteral("Looking at ") + c.page + QStringLiteral("…")});
        EXPECT_TRUE(statusTexts.contains(answered));
    }
    // isStarted shows that the first case's lambda ran; settles waits up to two minutes for the
    // start to end.
    EXPECT_TRUE(serverStart.isStarted() && settles(serverStart));
    state->server().stop();
    Platform::userDefaults()->remove(QStringLiteral("preferredServerPort"));
}

}  // namespace
