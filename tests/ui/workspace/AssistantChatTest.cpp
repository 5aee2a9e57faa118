// Sending, the reply and Stop, over a real state and replies the test
// settles itself; and the panel's rules as plain functions.
#include "WorkspaceFixture.h"

#include "support/QtPrinters.h"
#include "ui/workspace/AssistantChat.h"

#include <QPromise>

#include <memory>

namespace {

using Role = ChatMessage::Role;

// "user: text" / "assistant: text", one per line of a transcript.
QStringList lines(const QList<ChatMessage>& messages)
{
    // Any role other than user is written with the "assistant: " prefix.
    QStringList result;
    for (const ChatMessage& message : messages)
        result << (message.role == Role::user ? QStringLiteral("user: ") : QStringLiteral("assistant: ")) + message.text;
    return result;
}

// Builds an AssistantChat whose input text, streaming flag and task handle live in this fixture's
// own fields, through Bindings. The test can then set and read them directly. Its responder is
// replaced, so each request is recorded and left open until the test answers it.
class AssistantChatTest : public WorkspaceTest {
protected:
    // A request the test answers or leaves running.
    struct Asked {
        QString message;
        // The promise is held through a shared_ptr, so the entry can be copied into the vector
        // while the test still reaches the one promise behind the returned future.
        std::shared_ptr<QPromise<QString>> promise;
    };

    void SetUp() override
    {
        WorkspaceTest::SetUp();
        chat = std::make_unique<AssistantChat>(
            *state, AssistantChat::Bindings{Binding<QString>::over(input), Binding<bool>::over(streaming),
                                            Binding<std::optional<QFuture<void>>>::over(task)});
        // start() puts the future in the running state, so the task counts as unfinished until
        // answer() is called.
        chat->setRespond([this](const QString& message) {
            auto promise = std::make_shared<QPromise<QString>>();
            promise->start();
            asked.push_back({message, promise});
            return promise->future();
        });
    }
    void TearDown() override
    {
        // The chat holds a reference to *state, so it is destroyed before the base fixture tears
        // the state down.
        chat.reset();
        WorkspaceTest::TearDown();
    }

    // Answers request `i` and lets the reply reach the chat.
    void answer(size_t i, const QString& reply)
    {
        // Finishing the promise alone does not show the reply. settle() runs the chat's handling
        // of the finished future, as AfterStopOnlyTheNewRequestCounts relies on.
        asked.at(i).promise->addResult(reply);
        asked.at(i).promise->finish();
        settle();
    }
    // value() gives an empty list for a project name with no entry, so a deleted or renamed
    // project compares equal to an empty transcript.
    QStringList transcript(const QString& project) const { return lines(state->chatsByProjectID().value(project)); }
    // Only the open project's messages, as the state reports them.
    QStringList transcript() const { return lines(state->chatMessages()); }

    QString input;
    bool streaming = false;
    std::optional<QFuture<void>> task;
    std::vector<Asked> asked;
    std::unique_ptr<AssistantChat> chat;
};

TEST_F(AssistantChatTest, SendingTakesTrimmedTextOnce)
{
    open(QStringLiteral("Shop"));
    struct Case {
        const char* name;
        QString typed;
        bool sent;
        QString line;  // the user's line and what the router receives
    } cases[] = {
        {"empty", QString(), false, {}},
        {"blanks and newlines", QStringLiteral("  \n "), false, {}},
        {"a tab and a no-break space", QStringLiteral("\t\u00a0"), false, {}},
        {"blanks around the text", QStringLiteral("  hi\n"), true, QStringLiteral("hi")},
        {"a line break inside stays", QStringLiteral(" two\nlines "), true, QStringLiteral("two\nlines")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts idle with no transcript, no recorded requests and no task, so one case
        // cannot leak into the next.
        state->setChatsByProjectID({});
        asked.clear();
        streaming = false;
        task.reset();
        input = c.typed;
        chat->sendChatMessage();
        // A blank input is refused whole: the field, the flags, the router and the transcript all
        // stay as they were.
        if (!c.sent) {
            EXPECT_EQ(input, c.typed);  // the field keeps what was typed
            EXPECT_FALSE(streaming);
            EXPECT_FALSE(task);
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(transcript(), QStringList());
            continue;
        }
        // Worked case: "  hi\n" is trimmed to "hi". That one string clears the field, becomes the
        // user's line and is the exact message the responder receives.
        EXPECT_EQ(input, QString());
        EXPECT_TRUE(streaming);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].message, c.line);
        EXPECT_EQ(transcript(), QStringList{QStringLiteral("user: ") + c.line});
        ASSERT_TRUE(task);
        // The task is still running because its promise has not been finished.
        EXPECT_FALSE(task->isFinished());
    }
}

TEST_F(AssistantChatTest, TheReplyEndsTheRequestAndStopEndsItAtOnce)
{
    open(QStringLiteral("Shop"));
    input = QStringLiteral("  hi\n");
    chat->sendChatMessage();
    ASSERT_EQ(asked.size(), 1u);

    // While it runs, sending does nothing, even with text typed.
    input = QStringLiteral("again");
    // A second send while the first is streaming is ignored and leaves the typed text in place.
    chat->sendChatMessage();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(input, QStringLiteral("again"));
    const AssistantChat::SendButton running = chat->sendButton();
    // While streaming, the button shows the stop symbol and is enabled, with its third flag set.
    // In the rules table that flag is set only while streaming.
    EXPECT_EQ(running, (AssistantChat::SendButton{QStringLiteral("stop.circle"), true, true}));
    EXPECT_FALSE(chat->fieldEnabled());

    answer(0, QStringLiteral("Hello."));
    EXPECT_EQ(transcript(), (QStringList{QStringLiteral("user: hi"), QStringLiteral("assistant: Hello.")}));
    EXPECT_FALSE(streaming);
    // The finished request's handle stays until the next send or Stop.
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->isFinished());
    EXPECT_FALSE(task->isCanceled());

    // Stop: "Stopped." at once, the router's future cancelled, its late reply never shown.
    input = QStringLiteral("more");
    // With text typed and nothing streaming, the button sends. This is the second request, at
    // index 1.
    chat->pressSendButton();
    ASSERT_EQ(asked.size(), 2u);
    const QFuture<QString> second = asked[1].promise->future();
    // Pressing the same button again while streaming stops. Streaming ends and the handle is
    // cleared at once, without waiting for the router.
    chat->pressSendButton();  // the button stops while streaming
    EXPECT_FALSE(streaming);
    EXPECT_FALSE(task);
    // Stop cancels the future that the responder returned, not just the chat's own task.
    EXPECT_TRUE(second.isCanceled());
    const QStringList stopped{QStringLiteral("user: hi"), QStringLiteral("assistant: Hello."),
                              QStringLiteral("user: more"), QStringLiteral("assistant: Stopped.")};
    EXPECT_EQ(transcript(), stopped);
    // The cancelled request's late answer reaches the chat but adds nothing to the transcript.
    answer(1, QStringLiteral("Too late."));
    EXPECT_EQ(transcript(), stopped);
    EXPECT_FALSE(streaming);
}

// A reply already finished but not yet taken when Stop comes is dropped too;
// a new request may start while the stopped one ends, and only its own
// reply ends the streaming.
TEST_F(AssistantChatTest, AfterStopOnlyTheNewRequestCounts)
{
    open(QStringLiteral("Shop"));
    input = QStringLiteral("first");
    chat->sendChatMessage();
    // The reply is complete but not yet delivered, because settle() has not run.
    asked[0].promise->addResult(QStringLiteral("First reply."));
    asked[0].promise->finish();
    // Stop comes after the reply was finished and before it was taken, so the reply must be
    // dropped.
    chat->stopChatRequest();  // before the reply reached the chat
    input = QStringLiteral("second");
    chat->sendChatMessage();
    ASSERT_EQ(asked.size(), 2u);
    // The first request's delivery lands here and must neither add "First reply." nor end the
    // second request's streaming.
    settle();
    EXPECT_TRUE(streaming);
    EXPECT_EQ(transcript(), (QStringList{QStringLiteral("user: first"), QStringLiteral("assistant: Stopped."),
                                         QStringLiteral("user: second")}));
    answer(1, QStringLiteral("Second reply."));
    EXPECT_FALSE(streaming);
    EXPECT_EQ(transcript().last(), QStringLiteral("assistant: Second reply."));
    // Four lines: first, Stopped., second and the second reply. The first reply never appears.
    EXPECT_EQ(transcript().size(), 4);
}

TEST_F(AssistantChatTest, RetryingWithPreservationTakesNoInput)
{
    open(QStringLiteral("Shop"));
    // Retrying with preservation locks the field and greys out the stop symbol even though text is
    // typed.
    state->setIsRetryingPreservation(true);
    input = QStringLiteral("hi");
    EXPECT_FALSE(chat->fieldEnabled());
    EXPECT_EQ(chat->sendButton(), (AssistantChat::SendButton{QStringLiteral("stop.circle"), false, false}));
    state->setIsRetryingPreservation(false);
    EXPECT_TRUE(chat->fieldEnabled());
    EXPECT_EQ(chat->sendButton(), (AssistantChat::SendButton{QStringLiteral("arrow.up.circle.fill"), true, false}));
}

// The reply, and "Stopped.", go to the project the message was sent in,
// whichever is open when they come, while it is listed under that name.
TEST_F(AssistantChatTest, TheAnswerGoesToTheProjectItWasAskedIn)
{
    enum class Meanwhile { openBlog, closeAll, deleteShop, renameShop };
    enum class Ending { reply, stop };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        Ending ending;
        QStringList shop;  // Shop's transcript afterwards (under its new name when renamed)
    } cases[] = {
        {"reply after opening Blog", Meanwhile::openBlog, Ending::reply,
         {QStringLiteral("user: stock?"), QStringLiteral("assistant: 12 in stock.")}},
        {"stop after opening Blog", Meanwhile::openBlog, Ending::stop,
         {QStringLiteral("user: stock?"), QStringLiteral("assistant: Stopped.")}},
        {"reply with no project open", Meanwhile::closeAll, Ending::reply,
         {QStringLiteral("user: stock?"), QStringLiteral("assistant: 12 in stock.")}},
        {"reply after Shop was deleted", Meanwhile::deleteShop, Ending::reply, {}},
        {"stop after Shop was deleted", Meanwhile::deleteShop, Ending::stop, {}},
        {"reply after Shop was renamed", Meanwhile::renameShop, Ending::reply, {QStringLiteral("user: stock?")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& name : {QStringLiteral("Blog"), QStringLiteral("Shop"), QStringLiteral("Store")}) {
            // All three folders are removed, so every case opens Blog and Shop afresh and a rename
            // to Store cannot collide with a leftover folder.
            QDir(ProjectManager::projectsRoot() + QLatin1Char('/') + name).removeRecursively();
        }
        const AppProject blog = open(QStringLiteral("Blog"));
        const AppProject shop = open(QStringLiteral("Shop"));
        const ChatMessage blogLine = ChatMessage::make(Role::assistant, QStringLiteral("Welcome to Blog."));
        // Blog's single line shows that a reply to Shop never lands in Blog's transcript.
        state->setChatsByProjectID({{QStringLiteral("Blog"), {blogLine}}});
        asked.clear();
        streaming = false;

        input = QStringLiteral("stock?");
        chat->sendChatMessage();
        ASSERT_EQ(asked.size(), 1u);
        // Tracks the name Shop's transcript should be read under after the meanwhile step.
        QString shopName = QStringLiteral("Shop");
        switch (c.meanwhile) {
        case Meanwhile::openBlog:
            activate(blog);
            break;
        case Meanwhile::closeAll:
            state->setActiveProject(std::nullopt);
            break;
        case Meanwhile::deleteShop:
            // deleteProject returns a future. The test waits up to 60 s for it before answering.
            ASSERT_TRUE(QTest::qWaitFor([f = state->deleteProject(shop)] { return f.isFinished(); }, 60000));
            break;
        case Meanwhile::renameShop:
            ASSERT_TRUE(QTest::qWaitFor(
                [f = state->renameProject(shop, QStringLiteral("Store"))] { return f.isFinished(); }, 60000));
            shopName = QStringLiteral("Store");
            break;
        }
        // Nothing but Stop cancels the request.
        EXPECT_TRUE(streaming);
        // Switching, closing, deleting or renaming a project leaves the request running and its
        // future uncancelled.
        EXPECT_FALSE(asked[0].promise->future().isCanceled());

        if (c.ending == Ending::reply)
            answer(0, QStringLiteral("12 in stock."));
        else
            chat->stopChatRequest();
        EXPECT_FALSE(streaming);
        // After a delete, no transcript is recorded under Shop. After a rename, Store keeps only
        // the user's line, because the reply is not filed under the new name.
        EXPECT_EQ(transcript(shopName), c.shop);
        EXPECT_EQ(transcript(QStringLiteral("Blog")), QStringList{QStringLiteral("assistant: Welcome to Blog.")});
        // The delete must remove Shop's entry outright, not leave an empty list, even after a
        // reply or Stop arrives.
        if (c.meanwhile == Meanwhile::deleteShop) {
            EXPECT_FALSE(state->chatsByProjectID().contains(QStringLiteral("Shop")));
        }
    }
}

// sendButton takes the streaming flag, the retrying flag and the input. Streaming wins over
// retrying. Retrying alone gives a disabled stop symbol. When idle, the arrow is enabled only for
// non-blank text: " \n\t" gives disabled, " a " gives enabled.
TEST(AssistantChatRules, SendButtonAndField)
{
    struct Case {
        const char* name;
        bool isStreaming;
        bool retrying;
        QString input;
        AssistantChat::SendButton button;
        bool field;
    } cases[] = {
        {"idle, nothing typed", false, false, QString(), {QStringLiteral("arrow.up.circle.fill"), false, false}, true},
        {"idle, blanks", false, false, QStringLiteral(" \n\t"), {QStringLiteral("arrow.up.circle.fill"), false, false}, true},
        {"idle, text", false, false, QStringLiteral(" a "), {QStringLiteral("arrow.up.circle.fill"), true, false}, true},
        {"streaming, nothing typed", true, false, QString(), {QStringLiteral("stop.circle"), true, true}, false},
        {"streaming while retrying", true, true, QStringLiteral("a"), {QStringLiteral("stop.circle"), true, true}, false},
        {"retrying, text typed", false, true, QStringLiteral("a"), {QStringLiteral("stop.circle"), false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AssistantChat::sendButton(c.isStreaming, c.retrying, c.input), c.button);
        EXPECT_EQ(AssistantChat::fieldEnabled(c.isStreaming, c.retrying), c.field);
    }
    // The page name is wrapped in curly quotes and followed by an ellipsis character.
    EXPECT_EQ(AssistantChat::prompt(QStringLiteral("index")), QStringLiteral("Ask about “index”…"));
}

TEST(AssistantChatRules, Placeholders)
{
    const AssistantChat::Placeholder noProject{
        QStringLiteral("No project selected"), QStringLiteral("sparkles"),
        QStringLiteral("Create or select a project to start a conversation with the Assistant.")};
    const AssistantChat::Placeholder ask{
        QStringLiteral("Ask about your project"), QStringLiteral("sparkles"),
        QStringLiteral("The Assistant answers questions about your project and its live data. It's powered by your "
                       "local language model.")};
    // With the first argument false the placeholder is the no-project one. With both true it is
    // the Ask one. With the second false there is no placeholder at all.
    EXPECT_EQ(AssistantChat::placeholder(false, true), noProject);
    EXPECT_EQ(AssistantChat::placeholder(true, true), ask);
    EXPECT_EQ(AssistantChat::placeholder(true, false), std::nullopt);
}

// Worked cases: 5 to 6 and 9 to 2 scroll because the count changed. The first build (no previous
// count) and 4 to 4 do not. A change to 0 does not either, since there is no last line to scroll
// to.
TEST(AssistantChatRules, OnlyAChangedCountScrolls)
{
    struct Case {
        const char* name;
        std::optional<qsizetype> previous;
        qsizetype now;
        bool scrolls;
    } cases[] = {
        {"the first build", std::nullopt, 5, false}, {"one more line", 5, 6, true},
        {"a longer transcript", 2, 9, true},         {"a shorter transcript", 9, 2, true},
        {"the same length", 4, 4, false},            {"nothing left to show", 3, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AssistantChat::scrollsToLast(c.previous, c.now), c.scrolls) << c.name;
}

}  // namespace
