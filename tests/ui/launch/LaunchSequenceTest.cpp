/*
 * Drives the launch animation through AppDelegate::startUp with a fake clock and either a scripted
 * or a real desktop. The delegate looks at the window list again and again, and the shared
 * controller's panel appears once a visible window larger than 200 on both sides turns up or the
 * wait runs out. AppDelegate::didShowLaunchAnimation and the shared controller outlive each test,
 * so SetUp and TearDown reset them around every test.
 */
#include "app/AppDelegate.h"
#include "support/FakeAnimationClock.h"
#include "support/WebPageTesting.h"
#include "ui/launch/DesktopSnapshot.h"
#include "ui/launch/QuorvexLaunchAnimationWindowController.h"

#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The tests read a null panel as the animation not being on screen.
QWidget* launchPanel() { return QuorvexLaunchAnimationWindowController::shared().panel(); }

class LaunchSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        WebPageTesting::application();
        AppDelegate::didShowLaunchAnimation = false;
    }
    void TearDown() override
    {
        // Without clearing the source, a later test would keep calling a lambda that captured this
        // test's locals by reference.
        DesktopSnapshot::setSource({});
        QuorvexLaunchAnimationWindowController::shared().close();
        AppDelegate::didShowLaunchAnimation = false;
    }
};

TEST_F(LaunchSequence, WaitsForAVisibleWindowLargerThan200ThenShowsTheAnimationOnce)
{
    using Window = DesktopSnapshot::Window;
    const auto visible = [](int w, int h) { return Window{nullptr, true, QRect(50, 50, w, h), 0, true}; };
    struct Case {
        const char* name;
        QList<Window> windows;
        qint64 windowsFromMs; // the windows exist from this moment of the wait
        qint64 shownAtMs;
        int looks;            // looks at the window list before the animation
    };
    // The cases imply a look every 50 ms from 0. A window present from 1000 ms is first seen by
    // the 21st look (0, 50, …, 1000), and the panel follows 100 ms later at 1100. One from 1020
    // waits for the look at 1050, so 22 looks and the panel at 1150. With nothing that qualifies,
    // the 100th look is at 4950 and the panel shows at 5000 anyway.
    const Case cases[] = {
        {"201 × 201 ends the wait, the animation 100 ms later", {visible(201, 201)}, 0, 100, 1},
        {"200 × 200 is not larger than 200: 100 looks", {visible(200, 200)}, 0, 5000, 100},
        {"wide but 200 tall", {visible(1200, 200)}, 0, 5000, 100},
        {"a large hidden window does not count", {Window{nullptr, false, QRect(0, 0, 1600, 1000), 0, true}}, 0,
         5000, 100},
        {"no window at all: after 100 looks", {}, 0, 5000, 100},
        {"any qualifying window counts, not only the first", {visible(100, 100), visible(300, 250)}, 0, 100, 1},
        {"a window shown at 1 s is seen by the look at 1 s", {visible(900, 600)}, 1000, 1100, 21},
        {"shown between looks: seen by the next one", {visible(900, 600)}, 1020, 1150, 22},
        {"shown in time for the last look", {visible(900, 600)}, 4950, 5050, 100},
        {"too late for the last look", {visible(900, 600)}, 4960, 5000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAnimationClock clock;
        const qint64 start = clock.elapsedMs();
        int looks = 0;
        DesktopSnapshot desktop;
        desktop.screens = {{QStringLiteral("only"), QRect(0, 0, 1920, 1080), nullptr}};
        desktop.primaryScreen = 0;
        // Counts each look, and reveals the case's windows only once the fake clock has reached
        // windowsFromMs since start.
        DesktopSnapshot::setSource([&] {
            ++looks;
            DesktopSnapshot now = desktop;
            if (clock.elapsedMs() - start >= c.windowsFromMs)
                now.windows = c.windows;
            return now;
        });
        AppDelegate::didShowLaunchAnimation = false;
        AppDelegate delegate;
        delegate.startUp();

        // Stopping 1 ms short shows that the panel appears exactly at shownAtMs and not earlier.
        clock.advance(c.shownAtMs - 1);
        EXPECT_EQ(launchPanel(), nullptr);
        EXPECT_FALSE(AppDelegate::didShowLaunchAnimation);
        EXPECT_EQ(looks, c.looks);
        clock.advance(1);
        EXPECT_NE(launchPanel(), nullptr);
        EXPECT_TRUE(AppDelegate::didShowLaunchAnimation);
        // 1300 ms later the panel must have closed on its own.
        clock.advance(1300);
        EXPECT_EQ(launchPanel(), nullptr);

        // Once per run: a later start-up shows nothing.
        delegate.startUp();
        // 130 steps of 50 ms cover 6500 ms, more than a full 5000 ms wait, so a second wait with
        // its animation would have been caught.
        for (int step = 0; step < 130; ++step) {
            clock.advance(50);
            ASSERT_EQ(launchPanel(), nullptr) << "shown again at step " << step;
        }
        // No timers are left pending, so the delegate stopped looking after the first animation.
        EXPECT_EQ(clock.pendingCount(), 0u);
    }
}

TEST_F(LaunchSequence, RealWindowsEndTheWaitOnlyWhenLargerThan200)
{
    FakeAnimationClock clock;
    QMainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The frame counts, with whatever the window system draws around the window.
    const QMargins frame = window.windowHandle()->frameMargins();
    // Fixes the client size so that the frame (client plus the window system's margins) is side ×
    // side; the assertion catches a window system that ignored the request.
    const auto setFrameSide = [&](int side) {
        window.setFixedSize(side - frame.left() - frame.right(), side - frame.top() - frame.bottom());
        QCoreApplication::processEvents();
        ASSERT_EQ(window.windowHandle()->frameGeometry().size(), QSize(side, side));
    };
    setFrameSide(200);
    AppDelegate delegate;
    delegate.startUp();
    // A 200 × 200 frame is not larger than 200, so a full second of looks shows nothing.
    clock.advance(1000);
    EXPECT_EQ(launchPanel(), nullptr);
    setFrameSide(201);
    // The look at the next 50 ms tick sees the 201 frame, but the panel only comes 100 ms after
    // that look.
    clock.advance(50);
    EXPECT_EQ(launchPanel(), nullptr) << "the wait after the look";
    clock.advance(100);
    ASSERT_NE(launchPanel(), nullptr);
    // The panel is attached to the window that ended the wait.
    EXPECT_EQ(launchPanel()->windowHandle()->transientParent(), window.windowHandle());
}

}  // namespace
