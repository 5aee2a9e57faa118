// The chat column as the user meets it in the workspace window: what it
// shows for each state, the keys of its field, following the conversation,
// and whole requests through the real router and model worker.
#include "WorkspaceFixture.h"

#include "ai/HangingWorker.h"
#include "state/ServerFlow.h"
#include "support/EventMarks.h"
#include "support/QtPrinters.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/SymbolIcon.h"
#include "ui/workspace/AssistantPanel.h"
#include "ui/workspace/ChatInputField.h"
#include "ui/workspace/ChatTranscriptModel.h"
#include "ui/workspace/ChatTranscriptView.h"

#include <QLabel>
#include <QPromise>
#include <QScrollBar>
#include <QToolButton>

#include <memory>

namespace {

using Role = ChatMessage::Role;

// Every panel test calls setSystemModel(true) before its window is built.
class AssistantPanelTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        setSystemModel(true);
    }

    // The panel of a new shown window.
    AssistantPanel& showPanel(QSize size = {1000, 700})
    {
        // Each call builds a fresh window of the given size. The chat column must be visible for
        // the panel checks to mean anything.
        WorkspaceView& view = showView(size);
        auto* panel = qobject_cast<AssistantPanel*>(view.assistantPanel());
        EXPECT_NE(panel, nullptr);
        EXPECT_TRUE(view.chatPanel()->isVisible());
        return *panel;
    }

    // Replies the test settles: the panel's requests go here instead of the router.
    void holdReplies(AssistantPanel& panel)
    {
        // Same recording responder as in the chat tests, stored as (message, promise) pairs, so
        // real routing is bypassed.
        panel.chat().setRespond([this](const QString& message) {
            auto promise = std::make_shared<QPromise<QString>>();
            promise->start();
            asked.push_back({message, promise});
            return promise->future();
        });
    }
    void answer(size_t i, const QString& reply)
    {
        // addResult and finish complete the future. settle() then lets the panel take the reply
        // and rebuild its widgets.
        asked.at(i).second->addResult(reply);
        asked.at(i).second->finish();
        settle();
    }

    // Types `text` into the field and presses Return, as the user does.
    static void typeAndSend(AssistantPanel& panel, const QString& text)
    {
        // keyClicks go through the field's key handling, so Return is handled exactly as a user's
        // keystroke would be.
        QTest::keyClicks(panel.inputField(), text);
        QTest::keyClick(panel.inputField(), Qt::Key_Return);
        settle();
    }

    static ContentUnavailableWidget* placeholder(const AssistantPanel& panel)
    {
        // Returns nullptr when the transcript shows no placeholder, or shows one of another type.
        return qobject_cast<ContentUnavailableWidget*>(panel.transcript()->placeholder());
    }
    static QString placeholderTitle(const AssistantPanel& panel)
    {
        const ContentUnavailableWidget* shown = placeholder(panel);
        // A hidden or missing placeholder gives an empty title, so cases can compare titles alone.
        return shown && shown->isVisible() ? shown->title() : QString();
    }
    QStringList transcript() const
    {
        QStringList result;
        for (const ChatMessage& message : state->chatMessages())
            result << (message.role == Role::user ? QStringLiteral("user: ") : QStringLiteral("assistant: "))
                          + message.text;
        return result;
    }

    // Lines of the given length for a transcript.
    static QList<ChatMessage> conversation(int count, const QString& about)
    {
        QList<ChatMessage> messages;
        for (int i = 0; i < count; ++i)
            messages << ChatMessage::make(i % 2 ? Role::assistant : Role::user,
                                          QStringLiteral("%1, line %2: a sentence long enough to wrap once.")
                                              .arg(about)
                                              .arg(i));
        return messages;
    }

    std::vector<std::pair<QString, std::shared_ptr<QPromise<QString>>>> asked;
};

TEST_F(AssistantPanelTest, WhatItShowsForEachState)
{
    enum class Setup { noProject, serverStopped, serverRunning, anotherPage };
    struct Case {
        const char* name;
        Setup setup;
        QString header;
        QString placeholder;
        bool notice;
        bool inputBar;
        QString prompt;
    } cases[] = {
        {"no project", Setup::noProject, QStringLiteral("No project selected"), QStringLiteral("No project selected"),
         false, false, QStringLiteral("Ask about “index”…")},
        {"server stopped", Setup::serverStopped, QStringLiteral("Shop"), QStringLiteral("Ask about your project"), true,
         true, QStringLiteral("Ask about “index”…")},
        {"server running", Setup::serverRunning, QStringLiteral("Shop"), QStringLiteral("Ask about your project"),
         false, true, QStringLiteral("Ask about “index”…")},
        {"another page", Setup::anotherPage, QStringLiteral("Shop"), QStringLiteral("Ask about your project"), true,
         true, QStringLiteral("Ask about “about”…")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no window, no active project, a stopped server and no Shop folder,
        // so the state set by the previous case cannot carry over.
        views.clear();
        state->setActiveProject(std::nullopt);
        state->server().setServerRunning(false);
        QDir(ProjectManager::projectsRoot() + QStringLiteral("/Shop")).removeRecursively();
        // The four cases cover: no project; a project with the server stopped, where the notice
        // shows; the server running, with no notice; and a second page selected, which changes
        // only the prompt.
        if (c.setup != Setup::noProject) {
            const AppProject shop = open(QStringLiteral("Shop"));
            if (c.setup == Setup::serverRunning)
                state->server().setServerRunning(true);
            if (c.setup == Setup::anotherPage) {
                addPage(shop, QStringLiteral("about"));
                state->setCurrentPage(QStringLiteral("about"));
            }
        }
        AssistantPanel& panel = showPanel();
        EXPECT_EQ(panel.projectLabel()->text(), c.header);
        EXPECT_EQ(placeholderTitle(panel), c.placeholder);
        ASSERT_NE(placeholder(panel), nullptr);
        EXPECT_EQ(placeholder(panel)->symbolName(), QStringLiteral("sparkles"));
        EXPECT_EQ(panel.notice()->isVisible(), c.notice);
        if (c.notice) {
            // Directly under the header, above the transcript.
            EXPECT_LT(panel.notice()->geometry().bottom(), panel.transcript()->geometry().top());
            // The notice is found by object name, so renaming its labels breaks these checks.
            EXPECT_EQ(panel.notice()->findChild<QLabel*>(QStringLiteral("noticeText"))->text(),
                      QStringLiteral("Preview offline — AI edits are saved to this project."));
            EXPECT_EQ(SymbolIcon::symbolOf(panel.notice()->findChild<QLabel*>(QStringLiteral("noticeSymbol"))),
                      QStringLiteral("play.rectangle"));
        }
        EXPECT_EQ(panel.inputBar()->isVisible(), c.inputBar);
        EXPECT_EQ(panel.inputField()->placeholderText(), c.prompt);
        // With an empty field the button always shows the arrow, disabled, in every case.
        EXPECT_EQ(SymbolIcon::symbolOf(panel.sendButton()), QStringLiteral("arrow.up.circle.fill"));
        EXPECT_FALSE(panel.sendButton()->isEnabled());
    }
}

// One request from typing to the reply: the placeholder goes with the first
// line, the progress row stands last while it runs, the field is locked and
// the button stops.
TEST_F(AssistantPanelTest, ARequestFromTypingToTheReply)
{
    open(QStringLiteral("Shop"));
    AssistantPanel& panel = showPanel();
    holdReplies(panel);
    // Blank text keeps the button disabled. Return then neither sends nor clears the field.
    QTest::keyClicks(panel.inputField(), QStringLiteral("  "));
    EXPECT_FALSE(panel.sendButton()->isEnabled());
    QTest::keyClick(panel.inputField(), Qt::Key_Return);  // blank: nothing happens
    EXPECT_EQ(panel.inputField()->toPlainText(), QStringLiteral("  "));
    EXPECT_TRUE(asked.empty());

    QTest::keyClicks(panel.inputField(), QStringLiteral("how many orders?"));
    EXPECT_TRUE(panel.sendButton()->isEnabled());
    // Clicking sends the field's text as typed, since it has no surrounding blanks to trim.
    QTest::mouseClick(panel.sendButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, QStringLiteral("how many orders?"));
    EXPECT_EQ(panel.inputField()->toPlainText(), QString());
    EXPECT_EQ(transcript(), QStringList{QStringLiteral("user: how many orders?")});
    // The placeholder is removed, not merely hidden, once the first line exists.
    EXPECT_EQ(placeholder(panel), nullptr);
    QWidget* progress = panel.transcript()->progressRow();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->findChild<QLabel*>(QStringLiteral("progressText"))->text(),
              QStringLiteral("Looking into your question…"));
    // The progress row sits below the first bubble's rectangle, so it stands last in the list.
    EXPECT_GT(progress->y(), panel.transcript()->visualRect(panel.transcriptModel()->index(0)).bottom());
    EXPECT_FALSE(panel.inputField()->isEnabled());
    EXPECT_EQ(SymbolIcon::symbolOf(panel.sendButton()), QStringLiteral("stop.circle"));
    EXPECT_TRUE(panel.sendButton()->isEnabled());

    answer(0, QStringLiteral("Seven."));
    EXPECT_EQ(transcript(), (QStringList{QStringLiteral("user: how many orders?"), QStringLiteral("assistant: Seven.")}));
    // The progress row is removed when the reply arrives. The field unlocks and the button returns
    // to a disabled arrow, because the field is empty.
    EXPECT_EQ(panel.transcript()->progressRow(), nullptr);
    EXPECT_TRUE(panel.inputField()->isEnabled());
    EXPECT_EQ(SymbolIcon::symbolOf(panel.sendButton()), QStringLiteral("arrow.up.circle.fill"));
    EXPECT_FALSE(panel.sendButton()->isEnabled());

    // While the state retries with preservation: no input, a disabled stop symbol.
    state->setIsRetryingPreservation(true);
    // Keys sent to the disabled field add no text.
    QTest::keyClicks(panel.inputField(), QStringLiteral("x"));
    EXPECT_EQ(panel.inputField()->toPlainText(), QString());
    EXPECT_FALSE(panel.inputField()->isEnabled());
    EXPECT_EQ(SymbolIcon::symbolOf(panel.sendButton()), QStringLiteral("stop.circle"));
    EXPECT_FALSE(panel.sendButton()->isEnabled());
    state->setIsRetryingPreservation(false);
}

// The user types on after a reply without reaching for the mouse; the
// waiting text fits what was asked; the prompt names the page shown now.
TEST_F(AssistantPanelTest, TheFieldStaysWithTheUser)
{
    const AppProject project = open(QStringLiteral("Shop"));
    addPage(project, QStringLiteral("orders"));
    AssistantPanel& panel = showPanel();
    holdReplies(panel);
    // Focus checks need an active window. Without one, hasFocus stays false whatever the panel
    // does.
    panel.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.window()));
    ChatInputField* field = panel.inputField();
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());

    struct Ask {
        const char* text;
        QString waiting;
    } const asks[] = {
        {"how many orders came in today?", QStringLiteral("Looking into your question…")},
        {"ai add a contact form", QStringLiteral("Generating your update…")},
    };
    for (const Ask& ask : asks) {
        SCOPED_TRACE(ask.text);
        typeAndSend(panel, QString::fromUtf8(ask.text));
        QWidget* progress = panel.transcript()->progressRow();
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->findChild<QLabel*>(QStringLiteral("progressText"))->text(), ask.waiting);
        // Answers the request just sent, which is always the newest.
        answer(asked.size() - 1, QStringLiteral("Done."));
        ASSERT_TRUE(field->isEnabled());
        // Focus comes back to the field after each reply, possibly one event later, hence the
        // wait.
        EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }, 2000));
    }

    // Elsewhere when the reply comes: the focus is left where the user put it.
    typeAndSend(panel, QStringLiteral("and yesterday?"));
    // Focus is moved to the transcript before the reply. The reply must then leave it there rather
    // than pull it back.
    panel.transcript()->setFocus(Qt::MouseFocusReason);
    answer(asked.size() - 1, QStringLiteral("Three."));
    EXPECT_TRUE(panel.transcript()->hasFocus());

    // The prompt is drawn anew for the page now shown.
    int paints = 0;
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        // Counts Paint events on the field's viewport. Returning false lets each event through, so
        // drawing is unchanged.
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    field->viewport()->installEventFilter(&counter);
    // Pending paints are flushed and then the count is reset, so only paints caused by the page
    // switch are counted.
    settle();
    paints = 0;
    state->selectPage(QStringLiteral("orders"));
    // The placeholder text changes at once, and a repaint must follow so the new prompt is
    // actually drawn.
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Ask about “orders”…"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, 2000));
    field->viewport()->removeEventFilter(&counter);
}

TEST_F(AssistantPanelTest, ReturnSendsShiftReturnBreaksTheLineAndTheFieldGrowsToThreeLines)
{
    open(QStringLiteral("Shop"));
    AssistantPanel& panel = showPanel();
    holdReplies(panel);
    ChatInputField* field = panel.inputField();
    const QToolButton* send = panel.sendButton();
    QList<int> heights{field->height()};
    const QStringList lines{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            // Shift+Return inserts a line break instead of sending. The height is sampled after
            // each break.
            QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
            settle();
            heights << field->height();
        }
        QTest::keyClicks(field, lines[i]);
    }
    settle();
    EXPECT_EQ(field->toPlainText(), QStringLiteral("one\ntwo\nthree\nfour"));
    ASSERT_EQ(heights.size(), 4);
    EXPECT_EQ(heights[0], field->heightForLines(1));
    EXPECT_EQ(heights[1], field->heightForLines(2));
    EXPECT_EQ(heights[2], field->heightForLines(3));
    // The field stops growing at three lines, so a fourth line scrolls inside it.
    EXPECT_EQ(heights[3], field->heightForLines(3));  // the fourth line scrolls
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);
    // The button stays level with the field's bottom line.
    EXPECT_EQ(send->geometry().bottom(), field->geometry().bottom());

    // A plain Return sends all four lines as one message. The field then empties and shrinks back
    // to one line.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, QStringLiteral("one\ntwo\nthree\nfour"));
    EXPECT_EQ(field->toPlainText(), QString());
    EXPECT_EQ(field->height(), field->heightForLines(1));
}

// The view follows the conversation only when the number of lines changes:
// not when built, not when switching between transcripts of one length, but
// also for a line the state adds on its own.
TEST_F(AssistantPanelTest, FollowingTheConversation)
{
    const AppProject blog = open(QStringLiteral("Blog"));
    open(QStringLiteral("Shop"));
    // Thirty wrapped lines each, enough for the list to overflow the viewport.
    state->setChatsByProjectID({{QStringLiteral("Shop"), conversation(30, QStringLiteral("Shop"))},
                                {QStringLiteral("Blog"), conversation(30, QStringLiteral("Blog"))}});
    AssistantPanel& panel = showPanel();
    QScrollBar* bar = panel.transcript()->verticalScrollBar();
    // The list overflows, yet the view is left at the top and does not scroll when first built.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(panel.transcript()->isScrolling());

    // The replacement question answered: the state appends its own line.
    state->cancelPreservationChoice();
    ASSERT_EQ(transcript().last(), QStringLiteral("assistant: Cancelled — your page is unchanged."));
    EXPECT_TRUE(panel.transcript()->isScrolling());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.transcript()->isScrolling(); }, 10000));
    // The last bubble's bottom meets the bottom of the visible area.
    const QRect last = panel.transcript()->visualRect(panel.transcriptModel()->index(30));
    // QRect::bottom() is top + height − 1, so adding 1 gives the pixel edge, which must meet the
    // viewport's bottom exactly.
    EXPECT_EQ(last.bottom() + 1, panel.transcript()->viewport()->height());
    EXPECT_EQ(bar->value(), bar->maximum() - ChatTranscriptView::margin);

    // Blog has as many lines now: the switch keeps the place.
    state->setChatsByProjectID({{QStringLiteral("Shop"), state->chatMessages()},
                                {QStringLiteral("Blog"), conversation(31, QStringLiteral("Blog"))}});
    const int before = bar->value();
    activate(blog);
    settle();
    // The model shows Blog's lines after the switch, yet the scroll position stays the same.
    EXPECT_EQ(panel.transcriptModel()->message(0).text, QStringLiteral("Blog, line 0: a sentence long enough to wrap once."));
    EXPECT_FALSE(panel.transcript()->isScrolling());
    EXPECT_EQ(bar->value(), before);
    // Only the bubbles in sight are painted.
    panel.transcript()->viewport()->repaint();
    const QList<int>& painted = panel.transcript()->lastPaintedRows();
    ASSERT_FALSE(painted.isEmpty());
    // Fewer than all 31 rows are painted, and the last one painted is row 30, since the view sits
    // at the bottom.
    EXPECT_LT(painted.size(), 31);
    EXPECT_EQ(painted.last(), 30);
}

// "which pages do I have?" through the state's own router: its fixed help text.
TEST_F(AssistantPanelTest, AQuestionThroughTheRouter)
{
    open(QStringLiteral("Shop"));
    WorkspaceView& view = showView();
    auto& panel = *qobject_cast<AssistantPanel*>(view.assistantPanel());
    // No holdReplies here, so the message goes through the state's own router.
    typeAndSend(panel, QStringLiteral("which pages do I have?"));
    // The real router runs asynchronously. The test waits up to 60 s for streaming to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.workspaceState().isStreaming(); }, 60000));
    EXPECT_EQ(transcript(), (QStringList{QStringLiteral("user: which pages do I have?"),
                                         QStringLiteral("assistant: ") + AppState::chatHelpText()}));
    // The finished task is kept on the state, just as AssistantChat keeps it.
    ASSERT_TRUE(view.workspaceState().chatTask());
    EXPECT_TRUE(view.workspaceState().chatTask()->isFinished());
}

// Stop while an AI edit waits on the model worker: the child ends, nothing is
// written, and "Stopped." stays the last line.
TEST_F(AssistantPanelTest, StopEndsTheWorkerOfAWaitingEdit)
{
    const AppProject shop = open(QStringLiteral("Shop"));
    TestSupport::TempDir scratch;
    // Held in an optional so it can be destroyed on purpose once the hung run has started.
    std::optional<HangingWorker> worker(std::in_place, scratch.path(), "add a footer");
    // The project's file tree and the index page's bytes are captured before the request, to prove
    // nothing is written.
    const QStringList before = ProjectStoreTest::tree(shop.path());
    const QByteArray index = pageBytes(shop, QStringLiteral("index"));

    WorkspaceView& view = showView();
    auto& panel = *qobject_cast<AssistantPanel*>(view.assistantPanel());
    typeAndSend(panel, QStringLiteral("ai add a footer with our address"));
    const long pid = worker->waitForHungRun();
    worker.reset();  // the running child stays; nothing else may start it
    // On a zero pid, the transcript is printed to show what the chat answered instead.
    ASSERT_NE(pid, 0) << transcript().join('\n').toStdString();
    ASSERT_TRUE(TestSupport::isLiving(pid));
    ASSERT_TRUE(view.workspaceState().isStreaming());
    // The handle is copied before Stop, because Stop clears the state's chatTask.
    const QFuture<void> task = *view.workspaceState().chatTask();

    // While streaming, the send button is the stop button. One click stops the request.
    QTest::mouseClick(panel.sendButton(), Qt::LeftButton);
    EXPECT_EQ(transcript(), (QStringList{QStringLiteral("user: ai add a footer with our address"),
                                         QStringLiteral("assistant: Stopped.")}));
    EXPECT_FALSE(view.workspaceState().isStreaming());
    EXPECT_FALSE(view.workspaceState().chatTask());
    EXPECT_TRUE(task.isCanceled());
    // Stopping must end the worker's child process, not only the chat's request.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !TestSupport::isLiving(pid); }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return task.isFinished(); }, 60000));
    // The edit's write would come before the task's end; the chat takes the
    // ended task one queued step later: a late reply or write has landed by then.
    ASSERT_TRUE(TestSupport::drainQueue(2));
    EXPECT_EQ(transcript().last(), QStringLiteral("assistant: Stopped."));
    // Neither the project's file tree nor the index page changed: the stopped edit wrote nothing.
    EXPECT_EQ(ProjectStoreTest::tree(shop.path()), before);
    EXPECT_EQ(pageBytes(shop, QStringLiteral("index")), index);
    // The field is unlocked again once the request is stopped.
    EXPECT_TRUE(panel.inputField()->isEnabled());
}

// The column in light and dark, at the narrowest and a wide window, for each
// of its faces.
TEST_F(AssistantPanelTest, Screenshots)
{
    enum class Scene { placeholder, conversation, running, offline };
    const struct {
        Scene scene;
        const char* name;
    } scenes[] = {{Scene::placeholder, "chat-placeholder"},
                  {Scene::conversation, "chat-conversation"},
                  {Scene::running, "chat-running"},
                  {Scene::offline, "chat-offline"}};
    const struct {
        const char* suffix;
        bool dark;
        QSize window;
    } looks[] = {{"", false, {1000, 700}}, {"-dark", true, {1000, 700}}, {"-wide", false, {1700, 900}},
                 {"-dark-wide", true, {1700, 900}}};
    const QList<ChatMessage> talk{
        ChatMessage::make(Role::user, QStringLiteral("Which pages get the most visits?")),
        ChatMessage::make(Role::assistant,
                          QStringLiteral("Your “index” page had 1,204 visits last week, followed by “pricing” with "
                                         "318 and “about” with 96. The new dashboard on “orders_charts” has not been "
                                         "visited yet — add it to the header menu so visitors can find it.")),
        ChatMessage::make(Role::user, QStringLiteral("ai add a pricing section with three cards")),
        ChatMessage::make(Role::assistant, QStringLiteral("Added a pricing section with three cards. Page: index.")),
    };
    open(QStringLiteral("Shop"));
    for (const auto& look : looks) {
        // The palette is scoped per look, so it is undone before the next look starts.
        GuiTest::PaletteScope palette(look.dark ? GuiTest::darkPalette() : GuiTest::lightPalette());
        for (const auto& scene : scenes) {
            SCOPED_TRACE(std::string(scene.name) + look.suffix);
            // Each image comes from a freshly built window, with no requests left from the
            // previous scene.
            views.clear();
            asked.clear();
            state->setChatsByProjectID(
                {{QStringLiteral("Shop"), scene.scene == Scene::placeholder ? QList<ChatMessage>{} : talk}});
            // Only the offline scene stops the server, so only it shows the notice.
            state->server().setServerRunning(scene.scene != Scene::offline);
            WorkspaceView& view = showView(look.window);
            auto& panel = *qobject_cast<AssistantPanel*>(view.assistantPanel());
            if (scene.scene == Scene::running) {
                // The running scene holds its request open, so the progress row and the locked
                // field appear in the image.
                holdReplies(panel);
                typeAndSend(panel, QStringLiteral("Make the pricing cards blue"));
                ASSERT_NE(panel.transcript()->progressRow(), nullptr);
                QTest::keyClicks(panel.inputField(), QStringLiteral("x"));  // locked: stays empty
            } else if (scene.scene != Scene::placeholder) {
                // The conversation and offline scenes show text typed and not yet sent.
                QTest::keyClicks(panel.inputField(), QStringLiteral("Show last week's orders"));
            }
            // Waits for any scroll animation to finish so the image does not catch it mid-way.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.transcript()->isScrolling(); }, 10000));
            settle();
            EXPECT_TRUE(GuiTest::saveScreenshot(*view.chatPanel(), QString::fromLatin1(scene.name) +
                                                                       QString::fromLatin1(look.suffix) +
                                                                       QStringLiteral(".png")));
        }
    }
    // Clears the running flag that every scene but the offline one left set.
    state->server().setServerRunning(false);
}

}  // namespace
