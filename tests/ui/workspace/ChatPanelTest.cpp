/*
 * Checks when a workspace window shows its chat assistant panel: only when a system model is
 * available and the stored "showChatAssistant" preference is not false. Each test sets model
 * availability and the preference key, then opens windows through the fixture's showView. It then
 * reads visibility from the panel and availability and the wish from the window's controller and
 * workspace state. Further tests cover a model folder appearing or vanishing while a window is
 * open, and a change of the wish reaching every open window. The last test covers the width rule
 * that sizes the panel within the main area.
 */
#include "WorkspaceFixture.h"

#include "ui/common/SettingsNotifier.h"
#include "ui/workspace/ChatPanelRule.h"

#include <QSignalSpy>

namespace {

// Three states of the stored preference: absent is kept apart from off because an absent key
// counts as a wish to show the panel.
enum class Key { absent, on, off };

class ChatPanelTest : public WorkspaceTest {
protected:
    // Removing the key, rather than writing a default, is what lets the "absent" cases test the
    // default; on and off write a bool.
    static void setKey(Key key)
    {
        if (key == Key::absent)
            Platform::userDefaults()->remove(QStringLiteral("showChatAssistant"));
        else
            Platform::userDefaults()->setValue(QStringLiteral("showChatAssistant"), key == Key::on);
    }
};

}  // namespace

TEST_F(ChatPanelTest, ModelAvailabilityAndTheUserWish)
{
    struct Case {
        const char* name;
        bool model;
        Key key;
        bool shown;
    };
    // Expected visibility is model && key != off, e.g. "model, key absent" gives true && true, so
    // shown, while every row without a model is hidden whatever the key says.
    const Case cases[] = {
        {"model, key absent", true, Key::absent, true},   {"model, key true", true, Key::on, true},
        {"model, key false", true, Key::off, false},      {"no model, key absent", false, Key::absent, false},
        {"no model, key true", false, Key::on, false},    {"no model, key false", false, Key::off, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSystemModel(c.model);
        setKey(c.key);
        WorkspaceView& view = showView({1271, 700});
        EXPECT_EQ(view.controller().systemModelAvailable(), c.model);
        // The wish reads true for both on and absent, so the state's default is to show.
        EXPECT_EQ(view.workspaceState().showChatAssistant(), c.key != Key::off);
        EXPECT_EQ(view.chatPanel()->isVisible(), c.shown);
        // Hidden, the tab content takes the whole main area.
        if (!c.shown) {
            EXPECT_EQ(view.tabContent()->width(), view.mainArea()->width());
        }
        // Drops this case's window so the next case opens a fresh one that reads the new model and
        // key settings.
        views.clear();
    }
}

TEST_F(ChatPanelTest, AModelFolderThatAppearsOrGoesCountsAtOnce)
{
    setSystemModel(false);
    WorkspaceView& view = showView();
    ASSERT_FALSE(view.chatPanel()->isVisible());

    // Put in place while the window stays in front: no activation is needed.
    setSystemModel(true);
    // Waits up to 10 s because the change is picked up asynchronously, without
    // applicationDidBecomeActive being called.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.chatPanel()->isVisible(); }, 10000));
    EXPECT_TRUE(view.controller().systemModelAvailable());

    // And the other way round.
    setSystemModel(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.chatPanel()->isVisible(); }, 10000));

    // An activation reads the folders again all the same.
    const bool tick = view.workspaceState().availabilityTick();
    view.applicationDidBecomeActive();
    settle();
    EXPECT_NE(view.workspaceState().availabilityTick(), tick);
    EXPECT_FALSE(view.chatPanel()->isVisible());
}

TEST_F(ChatPanelTest, TheWishTakesEffectInEveryWindowAtOnce)
{
    setSystemModel(true);
    WorkspaceView& first = showView();
    WorkspaceView& second = showView();
    ASSERT_TRUE(first.chatPanel()->isVisible());
    // The menu toggle writes through the shell's notifier.
    SettingsNotifier::shared().setShowChatAssistant(false);
    settle();
    EXPECT_FALSE(first.chatPanel()->isVisible());
    EXPECT_FALSE(second.chatPanel()->isVisible());
    // Besides updating both windows, the notifier writes the wish to user defaults.
    EXPECT_FALSE(Platform::userDefaults()->value(QStringLiteral("showChatAssistant")).toBool());
    // A wish set through one window's state reaches the other window as well.
    first.workspaceState().setShowChatAssistant(true);
    settle();
    EXPECT_TRUE(second.chatPanel()->isVisible());
}

TEST_F(ChatPanelTest, WidthIsAQuarterOfTheMainAreaButNeverUnder240)
{
    setSystemModel(true);
    struct Case {
        int mainArea;
        int panel;
    };
    // Width is max(240, mainArea / 4): 800 / 4 = 200 and 959 / 4 = 239 both give 240, 960 / 4 =
    // 240 exactly, 1200 gives 300 and 1600 gives 400.
    const Case cases[] = {{800, 240}, {959, 240}, {960, 240}, {1200, 300}, {1600, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainArea);
        EXPECT_EQ(ChatPanelRule::width(c.mainArea), c.panel);
    }
    // Measured on the window, recomputed on every resize.
    WorkspaceView& view = showView({1000, 700});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mainArea);
        // Resizes the window by the gap between wanted and current main-area width; the ASSERT
        // below confirms the main area followed one-for-one.
        view.resize(view.width() + (c.mainArea - view.mainArea()->width()), 700);
        settle();
        ASSERT_EQ(view.mainArea()->width(), c.mainArea);
        EXPECT_EQ(view.chatPanel()->width(), c.panel);
        // The panel starts at the main area's left edge and the tab content begins to the right of
        // it.
        EXPECT_EQ(view.chatPanel()->geometry().left(), 0);
        EXPECT_GT(view.tabContent()->mapTo(view.mainArea(), QPoint(0, 0)).x(), c.panel);
    }
}
