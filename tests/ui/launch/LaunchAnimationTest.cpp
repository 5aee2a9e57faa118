/*
 * Tests the launch animation: the metrics that size the ring from the laid-out size or the screen,
 * the sampled timeline of logo and ring, the overlay's painting and its single completion, the
 * rule for choosing the target screen, and the controller that shows one panel at a time.
 * FakeAnimationClock moves time forward by exact milliseconds, so frames and the completion moment
 * can be checked precisely. FakeDesktop replaces the desktop snapshot, so the choice of screen
 * does not depend on the machine running the tests. The last test runs on real timers instead.
 */
#include "support/EventMarks.h"
#include "support/FakeAnimationClock.h"
#include "support/TestSupport.h"
#include "support/WebPageTesting.h"
#include "ui/brand/BrandColor.h"
#include "ui/launch/DesktopSnapshot.h"
#include "ui/launch/LaunchAnimationMetrics.h"
#include "ui/launch/QuorvexLaunchAnimationOverlay.h"
#include "ui/launch/QuorvexLaunchAnimationWindowController.h"
#include "ui/launch/QuorvexLaunchRippleView.h"

#include <QDir>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Creates the artefact folder if needed. A failed save is reported with the file name but does not
// stop the test.
void saveArtefact(const QImage& image, const QString& name)
{
    const QString folder = QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
}

// Converted to ARGB32 so that qAlpha and pixel reads behave the same whatever format grab returns.
QImage grabbed(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// Stops at the first pixel that is not fully transparent; an empty image counts as transparent.
bool fullyTransparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// Only visible top-level widgets are searched, so an overlay that has been hidden or released is
// not counted.
QList<QuorvexLaunchAnimationOverlay*> overlaysOnScreen()
{
    QList<QuorvexLaunchAnimationOverlay*> found;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            found += top->findChildren<QuorvexLaunchAnimationOverlay*>();
    return found;
}

// Installs a fake desktop for the controller for the test's lifetime.
struct FakeDesktop {
    // The snapshot is captured by value in the source function. The destructor installs an empty
    // source, so later tests no longer see the fake desktop.
    explicit FakeDesktop(DesktopSnapshot snapshot)
    {
        DesktopSnapshot::setSource([snapshot] { return snapshot; });
    }
    ~FakeDesktop() { DesktopSnapshot::setSource({}); }
};

// The left screen, index 0, is primary; its available area (0, 30, 1440, 870) is where the
// controller test expects the panel.
DesktopSnapshot twoScreens()
{
    DesktopSnapshot desktop;
    desktop.screens = {{QStringLiteral("left"), QRect(0, 30, 1440, 870), nullptr},
                       {QStringLiteral("right"), QRect(1440, 0, 1920, 1040), nullptr}};
    desktop.primaryScreen = 0;
    return desktop;
}

class LaunchAnimation : public ::testing::Test {
protected:
    // Makes sure an application exists before each test creates widgets.
    void SetUp() override { WebPageTesting::application(); }
};

TEST_F(LaunchAnimation, MetricsFollowTheSmallerSideOfTheLaidOutSizeOrTheScreen)
{
    struct Case {
        const char* name;
        QSizeF laidOut;
        QSizeF screen;
        double ring;
        double stroke;
        double span;
    };
    // The expected values match ring = 0.24 × smaller side and stroke = 0.0045 × smaller side,
    // with floors of 140 and 3. For example, side 1000 gives 240 and 4.5, while side 500 would
    // give 120 and 2.25, so both floors apply. A laid-out width of 0 or 1 falls back to the
    // screen's size: 1280 × 800 gives 192 and 3.6.
    const Case cases[] = {
        {"smaller side 500: both floors hold", {800, 500}, {}, 140, 3, 504},
        {"smaller side 1000", {1600, 1000}, {}, 240, 4.5, 864},
        {"a first width of 0 takes the screen", {0, 900}, {1600, 1000}, 240, 4.5, 864},
        {"a first width of 1 takes the screen", {1, 900}, {1280, 800}, 192, 3.6, 691.2},
        {"width 2 is a real layout", {2, 900}, {1600, 1000}, 140, 3, 504},
        {"no screen at all", {0, 0}, {0, 0}, 140, 3, 504},
        {"a one-point screen", {1, 1}, {1, 1}, 140, 3, 504},
    };
    // The expansion scale is 3.6 in every case, so the span is ring × 3.6; for example, 240 × 3.6
    // = 864.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchAnimationMetrics m = LaunchAnimationMetrics::forSize(c.laidOut, c.screen);
        EXPECT_DOUBLE_EQ(m.ringDiameter, c.ring);
        EXPECT_DOUBLE_EQ(m.strokeWidth, c.stroke);
        EXPECT_DOUBLE_EQ(m.expansionScale, 3.6);
        EXPECT_NEAR(m.ringDiameter * m.expansionScale, c.span, 1e-9);
    }

    // The overlay recomputes them from its own size once it is laid out.
    QuorvexLaunchAnimationOverlay overlay(QSizeF(0, 0), [] {});
    EXPECT_EQ(overlay.rippleView()->metrics(), (LaunchAnimationMetrics{140, 3, 3.6}));
    overlay.resize(1600, 1000);
    overlay.show();
    EXPECT_EQ(overlay.rippleView()->metrics(), (LaunchAnimationMetrics{240, 4.5, 3.6}));
}

TEST_F(LaunchAnimation, TimelineSamples)
{
    struct Case {
        double seconds;
        double logoScale;
        double logoOpacity;
        double ringScale;
        double ringOpacity;
    };
    // Ease-out is the cubic Bézier (0, 0, 0.58, 1); the logo's fade starts at
    // 0.5 s from where its fade-in had got to.
    const Case cases[] = {
        {0.000, 0.001000, 0.000000, 0.100000, 0.850000},
        {0.275, 0.684959, 0.684643, 1.423483, 0.528583},
        {0.500, 0.985818, 0.985804, 2.320696, 0.310688},
        {0.550, 1.000000, 0.841318, 2.496251, 0.268053},
        {1.050, 1.000000, 0.000000, 3.586995, 0.003158},
        {1.100, 1.000000, 0.000000, 3.600000, 0.000000},
        {1.300, 1.000000, 0.000000, 3.600000, 0.000000},
    };
    // Each row checks all four channels to 1e-5. The ring scale reaches 3.6, the expansion scale,
    // at 1.1 s and stays there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const QuorvexLaunchRippleView::Sample s = QuorvexLaunchRippleView::sample(c.seconds);
        EXPECT_NEAR(s.logoScale, c.logoScale, 1e-5);
        EXPECT_NEAR(s.logoOpacity, c.logoOpacity, 1e-5);
        EXPECT_NEAR(s.ringScale, c.ringScale, 1e-5);
        EXPECT_NEAR(s.ringOpacity, c.ringOpacity, 1e-5);
    }
}

TEST_F(LaunchAnimation, OverlayPaintsTheRingAndLogoFromTheClockAndCompletesOnceAt1300ms)
{
    FakeAnimationClock clock;
    int completions = 0;
    QuorvexLaunchAnimationOverlay overlay(QSizeF(1280, 800), [&] { ++completions; });
    // Lets the overlay be shown and grabbed without a real on-screen window.
    overlay.setAttribute(Qt::WA_DontShowOnScreen);
    overlay.resize(1280, 800);
    overlay.show();
    const QPoint centre(640, 400);
    // Smaller side 800: ring 192, line 3.6.
    ASSERT_DOUBLE_EQ(overlay.rippleView()->metrics().ringDiameter, 192);
    ASSERT_DOUBLE_EQ(overlay.rippleView()->metrics().strokeWidth, 3.6);

    // Clock steps add up: the grabs are taken at 0.3 s, 0.55 s and 0.8 s.
    clock.advance(300);
    const QImage early = grabbed(overlay);
    saveArtefact(early, QStringLiteral("launch-overlay-0.3s.png"));
    clock.advance(250);
    const QImage at550 = grabbed(overlay);
    clock.advance(250);
    const QImage late = grabbed(overlay);
    saveArtefact(late, QStringLiteral("launch-overlay-0.8s.png"));

    // At 0.55 s the ring's line runs at radius 96 × 2.496 ≈ 240 in the brand
    // colour at 0.65 × 0.268 opacity; nothing is drawn well inside or outside it.
    const QColor onRing = at550.pixelColor(centre + QPoint(240, 0));
    EXPECT_NEAR(onRing.alphaF(), 0.65 * 0.268053, 0.02);
    EXPECT_NEAR(onRing.hueF(), brandColor().hueF(), 0.01);
    EXPECT_EQ(at550.pixelColor(centre + QPoint(270, 0)).alpha(), 0);
    EXPECT_EQ(at550.pixelColor(centre + QPoint(0, 215)).alpha(), 0);
    // The logo fills a 200 × 200 square about the centre: drawn inside it,
    // more strongly at 0.3 s (opacity 0.73) than at 0.8 s (0.26), never outside.
    const auto strongestAlpha = [&](const QImage& image, const QRect& area) {
        int strongest = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
        return strongest;
    };
    const QRect logoArea(centre - QPoint(100, 100), QSize(200, 200));
    // Reads only the inner part of the logo square: 200 − 2 × 40 = 120 pixels each way.
    const int earlyLogo = strongestAlpha(early, logoArea.adjusted(40, 40, -40, -40));
    const int lateLogo = strongestAlpha(late, logoArea.adjusted(40, 40, -40, -40));
    // A tolerance of 6 out of 255 on the strongest alpha.
    EXPECT_NEAR(earlyLogo, 0.732 * 255, 6);
    EXPECT_NEAR(lateLogo, 0.264 * 255, 6);
    EXPECT_EQ(strongestAlpha(early, QRect(0, 0, 1280, 150)), 0);

    // The clock is now at 1.1 s.
    clock.advance(300);  // 1.1 s: everything has faded
    EXPECT_TRUE(fullyTransparent(grabbed(overlay)));
    clock.advance(199);
    EXPECT_EQ(completions, 0);
    // 1.299 s passes with no completion; the completion arrives at exactly 1.3 s.
    clock.advance(1);
    EXPECT_EQ(completions, 1);
    // Hiding and showing the overlay again must not start a second completion.
    overlay.hide();
    overlay.show();
    clock.advance(5000);
    EXPECT_EQ(completions, 1);
}

TEST_F(LaunchAnimation, OverlayGoneEarlyStillCompletes)
{
    FakeAnimationClock clock;
    int completions = 0;
    auto overlay = std::make_unique<QuorvexLaunchAnimationOverlay>(QSizeF(800, 600), [&] { ++completions; });
    overlay->setAttribute(Qt::WA_DontShowOnScreen);
    overlay->show();
    clock.advance(400);
    // The overlay is destroyed at 0.4 s, yet the completion still runs at 0.4 + 0.9 = 1.3 s.
    overlay.reset();
    clock.advance(900);
    EXPECT_EQ(completions, 1);
}

TEST_F(LaunchAnimation, TargetScreenFallsThroughItsRules)
{
    using Window = DesktopSnapshot::Window;
    const Window hiddenOnRight{nullptr, false, QRect(1500, 0, 900, 700), 1, true};
    const Window visibleOnRight{nullptr, true, QRect(1500, 0, 900, 700), 1, true};
    const Window visibleOnLeft{nullptr, true, QRect(10, 40, 900, 700), 0, true};
    struct Case {
        const char* name;
        QList<Window> windows;
        int active;
        int lastMain;
        int primary;
        bool screens;
        int expected;
    };
    // The cases walk the rules in order: the active window's screen, then the last active main
    // window's, then the first visible window's, then the primary screen, and otherwise none. The
    // expected frame is the chosen screen's available geometry, or an empty rect when no screen is
    // chosen.
    const Case cases[] = {
        {"active window on the second screen", {visibleOnLeft, visibleOnRight}, 1, 0, 0, true, 1},
        {"no active window: the last active main window", {visibleOnLeft, visibleOnRight}, -1, 1, 0, true, 1},
        {"neither: the first visible window, hidden ones skipped", {hiddenOnRight, visibleOnLeft, visibleOnRight},
         -1, -1, 1, true, 0},
        {"no visible window: the primary screen", {hiddenOnRight}, -1, -1, 1, true, 1},
        {"no window at all: the primary screen", {}, -1, -1, 0, true, 0},
        {"no screen known: none", {}, -1, -1, -1, true, -1},
        {"no screens at all: none", {}, -1, -1, -1, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopSnapshot desktop = c.screens ? twoScreens() : DesktopSnapshot();
        desktop.windows = c.windows;
        desktop.activeWindow = c.active;
        desktop.lastActiveMainWindow = c.lastMain;
        desktop.primaryScreen = c.primary;
        const auto chosen = QuorvexLaunchAnimationWindowController::target(desktop);
        EXPECT_EQ(chosen.screen, c.expected);
        EXPECT_EQ(chosen.frame, c.expected < 0 ? QRect() : desktop.screens.at(c.expected).availableGeometry);
    }
}

TEST_F(LaunchAnimation, ControllerShowsOnePanelAtATime)
{
    FakeAnimationClock clock;
    const FakeDesktop desktop(twoScreens());
    QuorvexLaunchAnimationWindowController controller;
    QStringList events;
    controller.show([&] { events << QStringLiteral("first"); });
    QPointer<QWidget> panel = controller.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    // The primary (left) screen's available area, given no window.
    EXPECT_EQ(panel->geometry(), QRect(0, 30, 1440, 870));

    clock.advance(500);
    // A second show at 0.5 s reuses the open panel. Its completion never runs: "second" never
    // appears in events.
    controller.show([&] { events << QStringLiteral("second"); });
    EXPECT_EQ(controller.panel(), panel.data());
    EXPECT_EQ(overlaysOnScreen().size(), 1);

    clock.advance(799);
    EXPECT_TRUE(events.isEmpty());
    // The first completion runs at 500 + 800 = 1300 ms, and the controller lets go of the panel at
    // the same time.
    clock.advance(1);
    EXPECT_EQ(events, QStringList{QStringLiteral("first")});
    EXPECT_EQ(controller.panel(), nullptr);
    // Delivers pending deferred deletes so the closed panel is destroyed and the QPointer becomes
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(panel) << "the closed panel is released";
    clock.advance(5000);
    EXPECT_EQ(events, QStringList{QStringLiteral("first")});

    // Closed: a new show plays again.
    controller.show([&] { events << QStringLiteral("third"); });
    ASSERT_TRUE(controller.panel());
    clock.advance(1300);
    EXPECT_EQ(events, (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
    EXPECT_EQ(controller.panel(), nullptr);
}

TEST_F(LaunchAnimation, CompletionRunsWhenTheControllerIsGone)
{
    FakeAnimationClock clock;
    const FakeDesktop desktop(twoScreens());
    int completions = 0;
    auto controller = std::make_unique<QuorvexLaunchAnimationWindowController>();
    controller->show([&] { ++completions; });
    // The test takes ownership of the panel, so it outlives the controller and is deleted when the
    // test ends.
    std::unique_ptr<QWidget> panel(controller->panel());
    controller.reset();
    EXPECT_TRUE(panel->isVisible()) << "the panel is released, not closed";
    clock.advance(1300);
    EXPECT_EQ(completions, 1);
}

TEST_F(LaunchAnimation, NoScreenStillClosesWithItsCompletion)
{
    FakeAnimationClock clock;
    // An empty snapshot has no screen, so the overlay gets a zero screen size and the floor
    // metrics, and still completes at 1.3 s.
    const FakeDesktop desktop{DesktopSnapshot()};
    QuorvexLaunchAnimationWindowController controller;
    int completions = 0;
    controller.show([&] { ++completions; });
    ASSERT_TRUE(controller.panel());
    auto* overlay = controller.panel()->findChild<QuorvexLaunchAnimationOverlay*>();
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->screenSize(), QSizeF(0, 0));
    EXPECT_EQ(overlay->rippleView()->metrics(), (LaunchAnimationMetrics{140, 3, 3.6}));
    clock.advance(1300);
    EXPECT_EQ(controller.panel(), nullptr);
    EXPECT_EQ(completions, 1);
}

TEST_F(LaunchAnimation, PanelIsAnInputTransparentOverlayTransientForTheMainWindow)
{
    FakeAnimationClock clock;
    QMainWindow main;
    main.resize(900, 600);
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // No FakeDesktop is installed here; the real main window is tracked, so the panel should land
    // on its screen and be transient for it.
    DesktopSnapshot::trackActiveMainWindow();

    QuorvexLaunchAnimationWindowController controller;
    controller.show([] {});
    QWidget* panel = controller.panel();
    ASSERT_TRUE(panel);
    const Qt::WindowFlags flags = panel->windowFlags();
    for (const Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                      Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput,
                                      Qt::NoDropShadowWindowHint})
        EXPECT_TRUE(flags.testFlag(flag)) << int(flag);
    EXPECT_EQ(panel->windowType(), Qt::Tool);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    ASSERT_TRUE(panel->windowHandle());
    EXPECT_EQ(panel->windowHandle()->transientParent(), main.windowHandle());
    EXPECT_EQ(panel->geometry(), main.screen()->availableGeometry());
    EXPECT_EQ(controller.targetScreen(), main.screen());
    clock.advance(1300);
    EXPECT_EQ(controller.panel(), nullptr);
}

TEST_F(LaunchAnimation, RealTimersClosePanelThenCompleteOnce)
{
    const FakeDesktop desktop(twoScreens());
    QuorvexLaunchAnimationWindowController controller;
    QStringList events;
    QPointer<QWidget> panel;
    // The completion records whether the panel was already closed and hidden at the moment it ran.
    controller.show([&] {
        const bool closed = !controller.panel() && panel && !panel->isVisible();
        events << (closed ? QStringLiteral("completion after close") : QStringLiteral("completion too early"));
    });
    panel = controller.panel();
    ASSERT_TRUE(panel);
    QObject::connect(panel, &QObject::destroyed, [&] { events << QStringLiteral("panel released"); });
    // Waits up to 60 s on real timers for both the completion and the panel's release.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return events.size() >= 2; }, 60000)) << events.join(", ").toStdString();
    ASSERT_TRUE(TestSupport::drainQueue());  // a second completion queued with them would have run
    // Expected order: the completion runs after the panel is closed, then the panel is destroyed,
    // and nothing runs twice.
    EXPECT_EQ(events, (QStringList{QStringLiteral("completion after close"), QStringLiteral("panel released")}));
}

}  // namespace
