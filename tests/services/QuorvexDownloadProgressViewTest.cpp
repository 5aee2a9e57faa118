/*
 * Tests that the download progress view shows the right texts, buttons, status symbol and colour
 * for each phase of a disk image download session. They also check that Retry starts the last
 * address again with its checksum and size, and that Show in Folder asks a file manager over a
 * private D-Bus, opens the folder when none answers, and calls only a host's callback when one is
 * given. Each test builds a 440-wide window holding a host view and the progress view, then drives
 * the session against a local HTTP server whose queued replies are served in order. shown() reads
 * the view back as one list of strings. The Show in Folder fixture adds a private bus with a
 * recording file manager and a recorder for opened URLs; TearDown clears both hooks.
 */
#include "services/QuorvexDiskImageDownloadHostView.h"
#include "services/QuorvexDiskImageDownloadSession.h"
#include "services/QuorvexDownloadProgressView.h"
#include "support/EventMarks.h"
#include "support/LocalHttpServer.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"
#include "ui/common/GuiTest.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/UrlOpener.h"

#include "DownloadTesting.h"
#include "PrivateSessionBus.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using Session = QuorvexDiskImageDownloadSession;
using Reply = LocalHttpServer::Reply;
using namespace DownloadTesting;

// The progress view as a sheet hosts it: a 440-wide window with the hidden
// host view (which gives the session its network backend) and 24 of padding.
class DownloadProgressViewTest : public GuiTest::ShippedResourcesTest {
protected:
    void SetUp() override
    {
        // A process that already has a core application but no widget application cannot build
        // widgets, and Qt allows only one application object per process, so the test skips
        // instead of failing.
        if (QCoreApplication::instance() && !qobject_cast<QApplication*>(QCoreApplication::instance()))
            GTEST_SKIP() << "*** needs a process of its own with a widget application (ctest runs it so) ***";
        GuiTest::ShippedResourcesTest::SetUp();
        window = std::make_unique<QWidget>();
        window->setFixedWidth(440);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(24, 24, 24, 24);
        // The session and both views are children of the window, so resetting the window deletes
        // all three together.
        session = new Session(window.get());
        layout->addWidget(new QuorvexDiskImageDownloadHostView(session, window.get()));
        // The empty second argument gives the view no host callback for Show in Folder; the close
        // callback only counts calls, so each case can compare closes after Escape and after
        // Close.
        view = new QuorvexDownloadProgressView(session, {}, [this] { ++closes; }, window.get());
        layout->addWidget(view);
        window->show();
        window->activateWindow();
        // Escape key clicks go to the window, so it must be the active window before any case
        // runs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override
    {
        // The window goes first, so the views and session are gone before the URL handler and the
        // test bus they may use are cleared.
        window.reset();
        UrlOpener::setHandler({});
        QuorvexDownloadProgressView::setBusForTesting(std::nullopt);
        GuiTest::ShippedResourcesTest::TearDown();
    }

    // What the view shows now, top to bottom: texts as they read, buttons in brackets.
    QStringList shown() const
    {
        // Queued phase changes are applied first, so the list reflects the session's current
        // phase.
        QCoreApplication::processEvents();
        QStringList out;
        QList<QWidget*> widgets = view->findChildren<QWidget*>();
        // Orders by position inside the view, top row first, then left to right. For example, a
        // label at y 0 comes before a button at y 40. stable_sort keeps findChildren order for
        // widgets at the same point.
        std::stable_sort(widgets.begin(), widgets.end(), [this](QWidget* a, QWidget* b) {
            const QPoint pa = a->mapTo(view, QPoint()), pb = b->mapTo(view, QPoint());
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        for (QWidget* widget : widgets) {
            // Skips widgets hidden in the current phase and hidden widgets left over from earlier
            // phases.
            if (!widget->isVisibleTo(view))
                continue;
            if (auto* button = qobject_cast<QPushButton*>(widget))
                out.append(QLatin1Char('[') + button->text() + QLatin1Char(']'));
            else if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty())
                out.append(label->text());
            else if (auto* bar = qobject_cast<QProgressBar*>(widget))
                out.append(bar->maximum() == 0 ? QStringLiteral("<busy>")
                                               : QStringLiteral("<%1/%2>").arg(bar->value()).arg(bar->maximum()));
        }
        return out;
    }
    // Earlier phases' widgets linger, hidden, until the event loop deletes them.
    QLabel* shownLabel(const QString& name) const
    {
        // Finds widgets by object name, which can match one hidden leftover and one current
        // widget; the first visible match is returned.
        for (QLabel* label : view->findChildren<QLabel*>(name))
            if (label->isVisibleTo(view))
                return label;
        return nullptr;
    }
    QPushButton* button(const QString& text) const
    {
        // A new phase's widgets show from a queued call.
        QCoreApplication::processEvents();
        // Matches on the exact button text, so a hidden Retry from an earlier phase is never
        // returned.
        for (QPushButton* candidate : view->findChildren<QPushButton*>())
            if (candidate->text() == text && candidate->isVisibleTo(view))
                return candidate;
        return nullptr;
    }
    bool waitFor(Session::Phase::Kind kind)
    {
        // Reports whether the session reached the given phase kind within TestSupport's wait.
        return TestSupport::waitUntil([this, kind] { return session->phase().kind() == kind; });
    }
    bool screenshot(const QString& name)
    {
        QCoreApplication::processEvents();
        // The width stays fixed at 440; adjustSize fits the height to the current phase's widgets
        // before the capture.
        window->adjustSize();
        return GuiTest::saveScreenshot(*window, name);
    }

    // Before the server, which would make a plain core application.
    struct WidgetApplication {
        WidgetApplication() { GuiTest::ensureApplication("test_services"); }
    } application;
    LocalHttpServer server;
    DownloadsFolder downloads;
    std::unique_ptr<QWidget> window;
    Session* session = nullptr;
    QuorvexDownloadProgressView* view = nullptr;
    // Counts calls of the view's close callback; each case resets it to 0.
    int closes = 0;
};

TEST_F(DownloadProgressViewTest, EachPhaseShowsItsTextsAndButtons)
{
    // A 1000-byte body makes the 425-byte partial reply a progress of exactly 0.425, which the
    // view shows as 42%.
    const QByteArray body = archiveBytes(1000);
    QByteArray wrongHash = sha256(body);
    // Flipping one bit of byte 5 makes the published checksum disagree with the body, so a
    // complete download ends in the mismatch failure.
    wrongHash[5] = char(wrongHash[5] ^ 0x40);
    const QString url = server.url(QStringLiteral("/Varnelith.tar.gz"));
    Reply silent;
    // A reply that never answers keeps the session waiting, so the preparing and cancelled cases
    // stay where they were put.
    silent.neverAnswer = true;
    // 425 of 1000 published bytes, then nothing for the rest of the test.
    Reply partial = slowReply(body, 425, 60000);

    // reach brings the session to the phase; symbol and colour are the expected status symbol name
    // and status text colour; closesOnEscape is how many close calls one Escape should cause.
    struct Case {
        const char* label;
        std::function<void()> reach;
        QStringList shown;
        QString symbol;
        QColor colour;
        QString screenshot;
        int closesOnEscape;
    };
    // The cases run in order on the same session and view, so each phase's widgets must replace
    // those of the phase before. In these cases only the finished phase closes on Escape.
    const Case cases[] = {
        {"idle", [] {}, {QStringLiteral("<busy>"), QStringLiteral("Preparing download\u2026")}, {}, {}, {}, 0},
        {"preparing",
         [&] {
             server.enqueue(silent);
             session->start(QUrl(url));
             // Idle and preparing show the same thing, so the test waits for the server to see the
             // request to be sure the session has left idle.
             ASSERT_TRUE(TestSupport::waitUntil([&] { return !server.requests().isEmpty(); }));
         },
         {QStringLiteral("<busy>"), QStringLiteral("Preparing download\u2026")}, {}, {}, {}, 0},
        {"downloading",
         [&] {
             server.enqueue(partial);
             // The checksum and size are passed as they would be published; the exact comparison
             // with 0.425 works because 425 of 1000 bytes have arrived.
             session->start(QUrl(url), {sha256(body), body.size()});
             ASSERT_TRUE(TestSupport::waitUntil([&] { return session->progress() == 0.425; }))
                 << session->phase().debugText().toStdString() << " " << session->progress();
         },
         {QStringLiteral("<425/1000>"), QStringLiteral("Downloading\u2026 42%")}, {}, {},
         QStringLiteral("download-progress.png"), 0},
        {"finished",
         [&] {
             // The attachment's file name, not the URL's path, is what the finished phase shows.
             server.enqueue(Reply::attachment(body, "Varnelith-6.1.tar.gz"));
             session->start(QUrl(url), {sha256(body), body.size()});
             ASSERT_TRUE(waitFor(Session::Phase::Kind::finished));
         },
         {QStringLiteral("Download complete"), QStringLiteral("Varnelith-6.1.tar.gz"), QStringLiteral("[Show in Folder]"),
          QStringLiteral("[Close]")},
         QStringLiteral("checkmark.circle.fill"), QColor(0x2e, 0xa0, 0x43), QStringLiteral("download-finished.png"), 1},
        {"failed",
         [&] {
             server.enqueue(wholeReply(body));
             session->start(QUrl(url), {wrongHash, body.size()});
             ASSERT_TRUE(waitFor(Session::Phase::Kind::failed));
         },
         {QStringLiteral("Download failed"), Session::mismatchText(), QStringLiteral("[Retry]"), QStringLiteral("[Close]")},
         QStringLiteral("exclamationmark.triangle.fill"), QColor(0xe8, 0x7b, 0x00), QStringLiteral("download-failed.png"), 0},
        {"cancelled",
         [&] {
             server.enqueue(silent);
             session->start(QUrl(url));
             // Cancelling while the silent request is still open gives the cancelled phase with
             // only a Close button.
             session->cancel();
         },
         {QStringLiteral("Download cancelled."), QStringLiteral("[Close]")}, {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        c.reach();
        // An ASSERT inside reach only returns from the lambda, so a fatal failure there is caught
        // here before the checks below run on the wrong phase.
        ASSERT_FALSE(HasFatalFailure()) << c.label;
        EXPECT_EQ(shown(), c.shown) << c.label;
        const QLabel* symbol = shownLabel(QStringLiteral("statusSymbol"));
        // A phase without a visible symbol label compares as an empty symbol name.
        EXPECT_EQ(symbol ? SymbolIcon::symbolOf(symbol) : QString(), c.symbol) << c.label;
        if (const QLabel* status = shownLabel(QStringLiteral("statusText"))) {
            // The colour is checked only when a status text label is visible; idle, preparing,
            // downloading and cancelled show none.
            EXPECT_EQ(status->palette().color(QPalette::WindowText), c.colour) << c.label;
        }
        if (!c.screenshot.isEmpty()) {
            EXPECT_TRUE(screenshot(c.screenshot)) << c.label;
        }
        closes = 0;
        QTest::keyClick(window.get(), Qt::Key_Escape);
        EXPECT_EQ(closes, c.closesOnEscape) << c.label;
        // Where a Close button shows, clicking it must add exactly one close call to those Escape
        // caused.
        if (QPushButton* close = button(QStringLiteral("Close"))) {
            QTest::mouseClick(close, Qt::LeftButton);
            EXPECT_EQ(closes, c.closesOnEscape + 1) << c.label;
        }
    }
}

TEST_F(DownloadProgressViewTest, RetryStartsTheLastAddressAgainWithItsChecks)
{
    // The second argument varies the bytes: the case built with 10 has the same size but a
    // different content from this body.
    const QByteArray body = archiveBytes(20000, 9);
    struct Case {
        const char* label;
        QByteArray second;
        QString phase;
    };
    const QString saved = downloads.file(QStringLiteral("Varnelith.tar.gz"));
    const Case cases[] = {
        {"the server answers", body, Session::Phase::finished(QUrl::fromLocalFile(saved)).debugText()},
        {"the server answers other bytes", archiveBytes(20000, 10),
         Session::Phase::failed(Session::mismatchText()).debugText()},
    };
    const QString url = server.url(QStringLiteral("/Varnelith.tar.gz"));
    for (const Case& c : cases) {
        // Each case starts with no file at the saved path.
        QFile::remove(saved);
        // The 500 reply fails the first attempt; the second queued reply is what Retry's request
        // receives.
        server.enqueue(Reply::json(500, "busy"));
        server.enqueue(wholeReply(c.second));
        session->start(QUrl(url), {sha256(body), body.size()});
        ASSERT_TRUE(waitFor(Session::Phase::Kind::failed)) << c.label;
        // The failure text names the address and the server's status phrase.
        EXPECT_EQ(shown().value(1), QStringLiteral("Error transferring %1 - server replied: Internal Server Error").arg(url))
            << c.label;
        ASSERT_NE(button(QStringLiteral("Retry")), nullptr) << c.label;
        QTest::mouseClick(button(QStringLiteral("Retry")), Qt::LeftButton);
        // Both end states are waited for so that the mismatch case does not time out; the
        // expectation below tells them apart.
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return session->phase().kind() == Session::Phase::Kind::finished ||
                   (session->phase().kind() == Session::Phase::Kind::failed &&
                    session->phase().message() == Session::mismatchText());
        })) << c.label;
        // A finished phase at the saved path for the matching body, and a mismatch failure for the
        // other bytes, show that Retry reused the checksum and size from the first start.
        EXPECT_EQ(session->phase().debugText(), c.phase) << c.label;
    }
    // Two requests per case: the one answered 500 and the retry.
    EXPECT_EQ(server.requests().size(), 4);

    // A failure before anything was handed over leaves Retry nothing to start.
    Session fresh;
    // A session with no host view and no parent, and a view with neither callback.
    QuorvexDownloadProgressView freshView(&fresh, {}, {});
    fresh.start(QUrl(url));
    ASSERT_EQ(fresh.phase(), Session::Phase::failed(Session::internalErrorText()));
    freshView.retry();
    // Retry leaves the phase as it was, and the request count below shows it sent nothing either.
    EXPECT_EQ(fresh.phase(), Session::Phase::failed(Session::internalErrorText()));
    ASSERT_TRUE(TestSupport::drainQueue());  // whatever the retry queued has run
    EXPECT_EQ(server.requests().size(), 4);
}

// A file manager of our own on a private bus (registered under its name
// only while a test wants it to answer), and a recorder in place of the
// desktop's opener.
class ShowInFolderTest : public DownloadProgressViewTest {
protected:
    void SetUp() override
    {
        DownloadProgressViewTest::SetUp();
        // The base SetUp's skip or fatal assert only returns from that function, so this check
        // stops the rest of the setup.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(bus.isRunning());
        bus.onClose([] { QuorvexDownloadProgressView::setBusForTesting(std::nullopt); });
        service = bus.connect(QStringLiteral("file-manager"));
        // ExportScriptableSlots exposes only the recorder's slots marked scriptable as bus
        // methods.
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                           QDBusConnection::ExportScriptableSlots));
        // The view's file manager calls go out on the connection named client.
        QuorvexDownloadProgressView::setBusForTesting(bus.connect(QStringLiteral("client")));
        UrlOpener::setHandler([this](const QUrl& url) { opened.append(url); });
    }
    bool setFileManagerAnswers(bool answers)
    {
        const QString name = QStringLiteral("org.freedesktop.FileManager1");
        // Owning the well-known name routes calls for it to the recorder; after unregistering, the
        // name has no owner and the view's call to it fails.
        return answers ? service.registerService(name) : service.unregisterService(name);
    }
    // A call on the view's own connection, answered: the bus and the file
    // manager take one sender's calls in order, so the view's calls sent
    // before it have arrived.
    bool viewCallsArrived()
    {
        // The ping goes to the same well-known name, so it only succeeds while the file manager
        // answers; otherwise this returns false.
        const QDBusPendingCall ping = bus.connect(QStringLiteral("client")).asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("Ping")));
        return TestSupport::waitUntil([&] { return ping.isFinished(); }) && !ping.isError();
    }

    PrivateSessionBus bus;
    FileManagerRecorder fileManager;
    QDBusConnection service{QString()};
    QList<QUrl> opened;
};

TEST_F(ShowInFolderTest, AsksTheFileManagerElseOpensTheFolder)
{
    const QByteArray body = archiveBytes(3000);
    server.enqueue(wholeReply(body));
    session->start(QUrl(server.url(QStringLiteral("/Varnelith.tar.gz"))));
    ASSERT_TRUE(waitFor(Session::Phase::Kind::finished));
    const QUrl file = QUrl::fromLocalFile(downloads.file(QStringLiteral("Varnelith.tar.gz")));

    // A file manager on the bus shows the file.
    ASSERT_TRUE(setFileManagerAnswers(true));
    ASSERT_NE(button(QStringLiteral("Show in Folder")), nullptr);
    QTest::mouseClick(button(QStringLiteral("Show in Folder")), Qt::LeftButton);
    // The first call arriving is not enough: waiting for the ping below shows no second call is
    // still in flight, so a count of 1 proves only one call was sent.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !fileManager.calls.isEmpty(); }));
    ASSERT_TRUE(viewCallsArrived());
    ASSERT_EQ(fileManager.calls.size(), 1);
    // The file is passed as one fully encoded file URL with an empty startup id.
    EXPECT_EQ(fileManager.calls.first().uris, QStringList{file.toString(QUrl::FullyEncoded)});
    EXPECT_EQ(fileManager.calls.first().startupId, QString());
    EXPECT_TRUE(opened.isEmpty());

    // Nobody answers: the folder opens instead.
    ASSERT_TRUE(setFileManagerAnswers(false));
    QTest::mouseClick(button(QStringLiteral("Show in Folder")), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !opened.isEmpty(); }));
    // The fallback opens the downloads folder itself, not the file.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(downloads.path())});
    EXPECT_EQ(fileManager.calls.size(), 1);
    // Neither path closes the view.
    EXPECT_EQ(closes, 0);
}

TEST_F(ShowInFolderTest, TheHostsCallbackIsTheOnlyThingCalled)
{
    ASSERT_TRUE(setFileManagerAnswers(true));
    QList<QUrl> given;
    // A separate, unparented view with a host callback and no close callback, showing the same
    // session.
    QuorvexDownloadProgressView hosted(session, [&given](const QUrl& url) { given.append(url); }, {});
    hosted.show();
    server.enqueue(wholeReply(archiveBytes(3000)));
    session->start(QUrl(server.url(QStringLiteral("/Varnelith.tar.gz"))));
    ASSERT_TRUE(waitFor(Session::Phase::Kind::finished));
    QPushButton* show = nullptr;
    // The fixture's button() searches the fixture's view, so this view's button is found directly.
    for (QPushButton* candidate : hosted.findChildren<QPushButton*>())
        if (candidate->text() == QStringLiteral("Show in Folder"))
            show = candidate;
    ASSERT_NE(show, nullptr);
    // The finished phase's widgets show from a queued call, so events run before the click.
    QCoreApplication::processEvents();
    QTest::mouseClick(show, Qt::LeftButton);
    ASSERT_TRUE(TestSupport::drainQueue());  // a call the click queued has been sent
    // With the file manager answering, a completed ping shows no call from the view is still in
    // flight when the recorder is checked.
    ASSERT_TRUE(viewCallsArrived());
    EXPECT_EQ(given, QList<QUrl>{QUrl::fromLocalFile(downloads.file(QStringLiteral("Varnelith.tar.gz")))});
    EXPECT_TRUE(fileManager.calls.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

}  // namespace
