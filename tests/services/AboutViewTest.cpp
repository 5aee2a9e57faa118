/*
 * Widget tests for the About window, run on the update-window fixture, whose opened, alerts,
 * alertParents and server members collect what the view asks the desktop to open, the alerts it
 * raises and the feed requests it sends. One test drives the shared AboutWindowController and
 * checks that the window is reused; the rest build an AboutView directly. Each test sets the
 * application version, the maker endpoints or the web-host override before building the view,
 * because the view reads them when it is built.
 */
#include "services/AboutView.h"
#include "services/AboutWindowController.h"
#include "services/VarnelithUpdateDownloadSheet.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "ui/brand/AboutLogoEffectModifier.h"

#include "UpdateTesting.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Returns the first button in the widget tree whose text matches exactly, or nullptr when none
// does, so callers assert on the result before clicking.
QPushButton* buttonTitled(QWidget* in, const QString& title)
{
    for (QPushButton* button : in->findChildren<QPushButton*>())
        if (button->text() == title)
            return button;
    return nullptr;
}

using AboutViewTest = UpdateWindowTest;

// The controller is a singleton, so both shared() calls must return one object. A minimum size
// equal to the maximum size means the user cannot resize the window.
TEST_F(AboutViewTest, TheAboutCommandShowsOneWindowWhereTheUserLeftIt)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("5.2.1"));
    AboutWindowController& controller = AboutWindowController::shared();
    EXPECT_EQ(&AboutWindowController::shared(), &controller);
    controller.showWindow();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->size(), QSize(580, 400));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    // An ordinary window of its own: it goes behind the main window (and
    // its sheets) when the user clicks there.
    EXPECT_EQ(window->windowType(), Qt::Window);
    // The stay-on-top flag is checked on the widget and on its native window handle, because the
    // two can disagree once the window is shown.
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(window->windowTitle(), QString());

    // Closing only hides the window. The second showWindow() must bring back the same widget at
    // the place the user moved it to, 37 and 23 pixels off its first place, and must not add a
    // second top-level widget named AboutWindow.
    const QPoint moved = window->pos() + QPoint(37, 23);
    window->move(moved);
    window->close();
    EXPECT_FALSE(window->isVisible());
    AboutWindowController::shared().showWindow();
    EXPECT_EQ(AboutWindowController::shared().window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), moved);
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        windows += widget->objectName() == QStringLiteral("AboutWindow");
    EXPECT_EQ(windows, 1);

    const auto* logo = window->findChild<AboutLogoEffectModifier*>(QStringLiteral("AboutLogo"));
    ASSERT_NE(logo, nullptr);
    const auto* version = window->findChild<QLabel*>(QStringLiteral("AboutVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("5.2.1"));
    // The logo image is 36 device-independent pixels high at any screen scale. The screenshot is
    // taken only after the fade-in reaches full opacity, so it never shows a half-drawn logo.
    EXPECT_EQ(logo->image().deviceIndependentSize().height(), 36);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return logo->currentAppearance().opacity >= 1; }));  // the fade-in
    EXPECT_TRUE(GuiTest::saveScreenshot(*window, QStringLiteral("about.png")));
    window->close();
}

TEST_F(AboutViewTest, TheLinksOpenTheMakersPages)
{
    AboutView view;
    view.show();
    struct Case {
        const char* title;
        const char* url;
    };
    // Feature Request and Bug Report are expected to open the same ticket page.
    const Case cases[] = {
        {"Website", "https://maker.example.test"},
        {"Community", "https://maker.example.test/support"},
        {"FAQs", "https://maker.example.test/faqs"},
        {"Feature Request", "https://maker.example.test/submit_ticket"},
        {"Bug Report", "https://maker.example.test/submit_ticket"},
    };
    // The opened list is cleared on each pass, so every button must open exactly one URL, its own.
    for (const Case& c : cases) {
        opened.clear();
        QPushButton* button = buttonTitled(&view, QString::fromUtf8(c.title));
        ASSERT_NE(button, nullptr) << c.title;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromUtf8(c.url))}) << c.title;
    }

    // No site configured: nothing opens (not the root folder).
    MakerWebHost::setHostOverride(QString());
    // With the host override cleared, a click on any link, even a hidden button, must open nothing
    // at all, and no empty or root URL.
    opened.clear();
    for (const Case& c : cases)
        QTest::mouseClick(buttonTitled(&view, QString::fromUtf8(c.title)), Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AboutViewTest, TheVersionLineIsTheTrimmedApplicationVersion)
{
    struct Case {
        QString version;
        QString shown;
    };
    // Surrounding spaces and the newline are cut from the version; an empty version gives an empty
    // label, not a placeholder.
    const Case cases[] = {{QStringLiteral(" 1.2\n"), QStringLiteral("1.2")}, {QString(), QString()}};
    for (const Case& c : cases) {
        QCoreApplication::setApplicationVersion(c.version);
        AboutView view;
        const auto* version = view.findChild<QLabel*>(QStringLiteral("AboutVersion"));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text(), c.shown) << c.version.toStdString();
        // The static appVersion() and the label must agree in both cases.
        EXPECT_EQ(AboutView::appVersion(), c.shown);
    }
}

TEST_F(AboutViewTest, EachCheckEndsInItsOwnAlert)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0"));
    AboutView view;
    view.show();
    QPushButton* check = buttonTitled(&view, QStringLiteral("Check for Updates\u2026"));
    ASSERT_NE(check, nullptr);
    // Both queued replies wait 200 ms, so the second click arrives while the first check is still
    // pending. Each check must still end in its own alert, and the server must see two requests.
    LocalHttpServer::Reply slow = feed("6.0");
    slow.delayMs = 200;
    server.enqueue(slow);
    server.enqueue(slow);
    alertShot = QStringLiteral("update-alert-current.png");
    QTest::mouseClick(check, Qt::LeftButton);
    QTest::mouseClick(check, Qt::LeftButton);
    // Right after the clicks no alert is there yet, which shows that a check does not block the
    // click.
    EXPECT_TRUE(alerts.isEmpty());  // the clicks return at once
    ASSERT_TRUE(TestSupport::waitUntil([&] { return alerts.size() == 2; }));
    const QString current = QStringLiteral("No Updates Available|You are running the latest version of Varnelith.");
    EXPECT_EQ(alerts, (QStringList{current, current}));
    // Both alerts must be parented to the view's window, not to the application or to nothing.
    EXPECT_EQ(alertParents, (QList<QWidget*>{view.window(), view.window()}));
    EXPECT_EQ(server.requests().size(), 2);

    // An update with nowhere to download it from.
    MakerEndpoints endpoints = MakerEndpoints::current();
    // The update download URL is cleared, so the feed can offer a newer version with no place to
    // fetch it from.
    endpoints.updateDownloadURL.clear();
    MakerEndpoints::setForTesting(endpoints);
    alerts.clear();
    server.enqueue(feed("6.1|Major|n|"));
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return alerts.size() == 1; }));
    EXPECT_EQ(alerts.first(), QStringLiteral("Couldn't Check for Updates|The download link for this update is missing or invalid."));
    // The missing link must end in an error alert alone, with no download sheet opened and no
    // download presentation left behind.
    EXPECT_EQ(view.sheet(), nullptr);
    EXPECT_FALSE(view.updateDownloadPresentation().has_value());
}

// A default build sets no maker address: nothing in the window may do
// nothing or fail, and what is missing says why.
TEST_F(AboutViewTest, ControlsWithoutAnAddressSayWhyInsteadOfFailing)
{
    // Each case switches the update feed (feed) and the maker web site (site) on or off, one at a
    // time.
    struct Case {
        const char* name;
        bool feed;
        bool site;
    };
    const Case cases[] = {
        {"both set", true, true},
        {"default build", false, false},
        {"feed only", true, false},
        {"site only", false, true},
    };
    // The fixture's endpoints are kept, so a case with the feed on gets them back after an earlier
    // case replaced them with empty ones.
    const MakerEndpoints configured = MakerEndpoints::current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakerEndpoints::setForTesting(c.feed ? configured : MakerEndpoints{});
        MakerWebHost::setHostOverride(c.site ? QStringLiteral("maker.example.test") : QString());
        AboutView view;
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QPushButton* check = buttonTitled(&view, QStringLiteral("Check for Updates\u2026"));
        ASSERT_NE(check, nullptr);
        auto* updateNote = view.findChild<QLabel*>(QStringLiteral("AboutUpdateNote"));
        auto* linksNote = view.findChild<QLabel*>(QStringLiteral("AboutLinksNote"));
        ASSERT_TRUE(updateNote && linksNote);

        // With no feed, the check button is turned off. Its tooltip and the visible note both say
        // why, and the note keeps the same text even while hidden.
        EXPECT_EQ(check->isEnabled(), c.feed);
        EXPECT_EQ(updateNote->isVisible(), !c.feed);
        EXPECT_EQ(updateNote->text(), QStringLiteral("This build has no update feed to ask."));
        EXPECT_EQ(check->toolTip(), c.feed ? QString() : updateNote->text());
        // Every link button exists in every case but is shown only when a site is set; when none
        // is, the links note takes their place.
        for (const AboutView::Link& link : AboutView::links()) {
            QPushButton* button = buttonTitled(&view, link.title);
            ASSERT_NE(button, nullptr) << link.title.toStdString();
            EXPECT_EQ(button->isVisible(), c.site) << link.title.toStdString();
        }
        EXPECT_EQ(linksNote->isVisible(), !c.site);
        EXPECT_EQ(linksNote->text(), QStringLiteral("This build has no maker web site to open."));

        // A click on what is there either works or is refused by its state:
        // no "Invalid update feed URL." and no white page.
        alerts.clear();
        opened.clear();
        // A reply is queued only when a feed is set; a disabled button must send no request, so an
        // unused reply would be left in the queue.
        if (c.feed)
            server.enqueue(feed("0.0.1"));
        QTest::mouseClick(check, Qt::LeftButton);
        if (c.feed) {
            ASSERT_TRUE(TestSupport::waitUntil([&] { return alerts.size() == 1; }));
        }
        // Pending events are run once more, so that an alert raised late by a disabled button
        // would still be counted before the count is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(alerts.size(), c.feed ? 1 : 0) << alerts.join(' ').toStdString();
        // Only the default build is photographed, in the current palette and then in a dark one,
        // so both sets of notes can be checked by eye.
        if (c.name == std::string("default build")) {
            EXPECT_TRUE(GuiTest::saveScreenshot(view, QStringLiteral("about-default-build.png")));
            GuiTest::PaletteScope dark(GuiTest::darkPalette());
            QCoreApplication::processEvents();
            EXPECT_TRUE(GuiTest::saveScreenshot(view, QStringLiteral("about-default-build-dark.png")));
        }
    }
}

}  // namespace
