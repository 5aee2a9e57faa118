// The chat router: which path a message takes, seen through what each path
// leaves behind, and the Stop of the chat panel.
#include "ChatFixture.h"

#include "ai/HangingWorker.h"

#include "data/DatabaseSchema.h"
#include "state/DesignFlow.h"
#include "support/EventMarks.h"

#include <nlohmann/json.hpp>

#include <signal.h>

namespace {

using FT = DatabaseSchema::FieldType;
using ChatTexts::noProject;

// Orders to build pages of; a table the user excluded and one without
// fields, which the parser must never be offered.
DatabaseSchema shopSchema()
{
    DatabaseSchema schema;
    schema.tables = {
        {QStringLiteral("orders"), {{QStringLiteral("id"), FT::number, true}, {QStringLiteral("status"), FT::text, false}},
         std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("archive"), {{QStringLiteral("id"), FT::number, true}}, false, std::nullopt, std::nullopt},
        {QStringLiteral("empties"), {}, true, std::nullopt, std::nullopt},
    };
    return schema;
}

TEST(ChatPrefixRule, AiEditPrompt)
{
    struct Case {
        const char* name;
        QString message;
        std::optional<QString> prompt;  // none: no AI edit
    } cases[] = {
        {"capitals and a colon", QStringLiteral("AI: make the header blue"), QStringLiteral("make the header blue")},
        {"a blank", QStringLiteral("ai make the header blue"), QStringLiteral("make the header blue")},
        {"every leading colon", QStringLiteral("ai::: x"), QStringLiteral("x")},
        {"blanks and colons mixed", QStringLiteral("Ai : :  x y"), QStringLiteral("x y")},
        {"no blank after the colon", QStringLiteral("ai:x"), QStringLiteral("x")},
        {"nothing after the prefix", QStringLiteral("ai:"), QString()},
        {"a tab after the blank stays", QStringLiteral("ai \tx"), QStringLiteral("\tx")},
        {"a blank carrying a mark stays", QStringLiteral("ai  \u0301x"), QStringLiteral(" \u0301x")},
        {"the message as typed", QStringLiteral("ai Make ÄÖ Bigger"), QStringLiteral("Make ÄÖ Bigger")},
        {"the two letters alone", QStringLiteral("ai"), std::nullopt},
        {"a longer word", QStringLiteral("aim higher"), std::nullopt},
        {"a comma", QStringLiteral("ai, add a footer"), std::nullopt},
        {"a tab", QStringLiteral("ai\tadd a footer"), std::nullopt},
        {"a mark on the i", QStringLiteral("ai\u0301 add a footer"), std::nullopt},
        {"a dotted capital I", QStringLiteral("A\u0130 add a footer"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppState::aiEditPrompt(c.message), c.prompt) << c.name;
}

class ChatRouterTest : public ChatStateTest {};

// Without any model the edit and the question paths fail, each with its own
// reply, so every message shows the path it took.
TEST_F(ChatRouterTest, EachMessageTakesItsPath)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    const DatabaseSchema schema = shopSchema();
    schema.save(shop);
    state->design().setProjectDatabase(schema);
    removeSystemModel();
    const QString edit = QStringLiteral("I couldn’t apply that change: ") + systemModelMissing();
    const QString question = QStringLiteral("I couldn’t answer that: ") + systemModelMissing();
    const QString help = AppState::chatHelpText();
    const QStringList generating{QStringLiteral("Generating with the system language model…"), systemModelMissing()};
    const QStringList looking{QStringLiteral("Looking at index…"), systemModelMissing()};

    struct Case {
        const char* name;
        QString message;
        QString reply;
        QStringList statuses;
    } cases[] = {
        {"help: page inside a word", QStringLiteral("homepage"), help, {}},
        {"help: plural", QStringLiteral("pages"), help, {}},
        {"help, not a data answer", QStringLiteral("how many rows are in the orders table?"), help, {}},
        {"help: dashboard", QStringLiteral("Is there a Dashboard?"), help, {}},
        {"help: chart", QStringLiteral("what is a chart"), help, {}},
        {"paging is no page", QStringLiteral("what about paging?"), question, looking},
        {"edit: capitals and colon", QStringLiteral("AI: make the header blue"), edit, generating},
        {"edit: blank", QStringLiteral("ai make the header blue"), edit, generating},
        {"ai alone", QStringLiteral("ai"), question, looking},
        {"aim higher", QStringLiteral("aim higher"), question, looking},
        {"ai and a comma", QStringLiteral("ai, add a footer"), question, looking},
        {"ai and a tab", QStringLiteral("ai\tadd a footer"), question, looking},
        {"an excluded table is not offered", QStringLiteral("create a new page with a chart of archive"), help, {}},
        {"a table without fields is not offered", QStringLiteral("create a new page with a chart of empties"), help,
         {}},
    };
    const QMap<QString, QByteArray> before = snapshot(shop);
    const QStringList pagesBefore = state->pages();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statusTexts.clear();
        EXPECT_EQ(await(state->respond(c.message)), c.reply);
        EXPECT_EQ(statusTexts, c.statuses);
        EXPECT_EQ(snapshot(shop), before);
        EXPECT_EQ(state->pages(), pagesBefore);
    }
    EXPECT_EQ(leftovers(), QStringList());

    // A message the parser reads as a data page is one, whatever it starts with.
    statusTexts.clear();
    EXPECT_EQ(await(state->respond(QStringLiteral("ai create a new page with a dashboard of orders"))),
              QStringLiteral("Created “orders_dashboard” — dashboard view of the orders table. It's live in the "
                             "Preview."));
    EXPECT_FALSE(statusTexts.contains(generating.first()));
    EXPECT_EQ(state->currentPage(), QStringLiteral("orders_dashboard"));
    EXPECT_EQ(ProjectManager::pages(shop), (QStringList{QStringLiteral("index"), QStringLiteral("orders_dashboard")}));
}

// Without a project three paths refuse alike; the help text still answers.
TEST_F(ChatRouterTest, WithoutAProjectOnlyTheHelpTextAnswers)
{
    makeProject(QStringLiteral("Shop"));
    state->design().setProjectDatabase(shopSchema());
    useSystemModel({});
    struct Case {
        const char* name;
        QString message;
        QString reply;
    } cases[] = {
        {"data page", QStringLiteral("create a new page with a chart of orders"), noProject},
        {"edit", QStringLiteral("ai make the header blue"), noProject},
        {"question", QStringLiteral("how many orders are there?"), noProject},
        {"help", QStringLiteral("pages"), AppState::chatHelpText()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(await(state->respond(c.message)), c.reply) << c.name;
    EXPECT_EQ(statusTexts, QStringList());
    EXPECT_EQ(state->pages(), QStringList{QStringLiteral("index")});
    EXPECT_EQ(leftovers(), QStringList());
}

using TestSupport::isLiving;

// The chat panel's Stop reaches the worker of a waiting edit: the child ends,
// its run folder goes, the reply is cancelled and nothing is written.
TEST_F(ChatRouterTest, StopEndsTheWaitingEdit)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    // The system model counts as present; the scripted worker answers in its place and hangs.
    useSystemModel({});
    const HangingWorker worker(dataHome(), "add a footer");
    const QMap<QString, QByteArray> before = snapshot(shop);

    QFuture<QString> reply = state->respond(QStringLiteral("ai add a footer with our address"));
    const long pid = worker.waitForHungRun();
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(isLiving(pid));
    reply.cancel();

    EXPECT_TRUE(QTest::qWaitFor([&] { return reply.isFinished(); }, 60000));
    EXPECT_TRUE(reply.isCanceled());
    EXPECT_EQ(reply.resultCount(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !isLiving(pid); }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return leftovers().isEmpty(); }, 60000)) << leftovers().join(' ').toStdString();
    // The edit's write would come in the step that ends the reply, on this
    // thread; anything that step queued has run after this.
    ASSERT_TRUE(TestSupport::drainQueue());
    EXPECT_EQ(snapshot(shop), before);
    EXPECT_FALSE(state->pendingPreservationChoice());
}

}  // namespace
