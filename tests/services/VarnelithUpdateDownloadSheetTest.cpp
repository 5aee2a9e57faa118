/*
 * Tests the update download sheet that the About view shows: the choice between downloading in the
 * app, opening the maker's site or cancelling, how Escape and the close button behave in each
 * download phase, and a full run from an update check to a saved file. UpdateSheetTest puts an
 * AboutView in a shown host window and drives it either directly through
 * setUpdateDownloadPresentation or through checkForUpdates against the local server. Replies are
 * queued on that server before the action that fetches them. The helpers process pending events
 * before reading visible labels and buttons, and the base fixture's recorders are checked for
 * opened pages and alerts.
 */
#include "services/AboutView.h"
#include "services/QuorvexDiskImageDownloadSession.h"
#include "services/VarnelithUpdateDownloadSheet.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include "UpdateTesting.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

using Session = QuorvexDiskImageDownloadSession;
using Kind = Session::Phase::Kind;
using namespace DownloadTesting;

// The sheet as the About view presents it, over a window of its own.
class UpdateSheetTest : public UpdateWindowTest {
protected:
    void SetUp() override
    {
        UpdateWindowTest::SetUp();
        // The base SetUp skips when there is no widget application, and in that case no widgets
        // may be built, so this returns before creating the host.
        if (IsSkipped())
            return;
        // The host owns the view through the parent chain, so one reset in TearDown removes both.
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        view = new AboutView(host.get());
        layout->addWidget(view);
        host->show();
    }
    void TearDown() override
    {
        // Resetting the host first removes the view while the base fixture's endpoints, host
        // override and handlers are still set.
        host.reset();
        UpdateWindowTest::TearDown();
    }

    // Each call uses a fresh QUuid, so repeated calls in one test give distinct presentations; it
    // returns null when the view shows no sheet, and otherwise waits until the sheet is exposed.
    VarnelithUpdateDownloadSheet* present(const UpdateInfo& info, const QUrl& url)
    {
        view->setUpdateDownloadPresentation(UpdateDownloadPresentation{QUuid::createUuid(), info, url});
        VarnelithUpdateDownloadSheet* sheet = view->sheet();
        if (sheet) {
            QCoreApplication::processEvents();
            sheet->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        }
        return sheet;
    }
    // Version "6.1" is what produces the "Version 6.1 is ready to download." label checked below.
    static UpdateInfo update(const std::optional<QString>& notes = std::nullopt)
    {
        UpdateInfo info;
        info.version = QStringLiteral("6.1");
        info.releaseNotes = notes;
        return info;
    }
    // Matches exact text among buttons visible relative to in, so buttons hidden in the current
    // phase are never returned; returns null when none match.
    static QPushButton* button(QWidget* in, const QString& text)
    {
        QCoreApplication::processEvents();
        for (QPushButton* candidate : in->findChildren<QPushButton*>())
            if (candidate->text() == text && candidate->isVisibleTo(in))
                return candidate;
        return nullptr;
    }
    // Labels come first and buttons after, in brackets, so the choice reads e.g. "Update
    // Available", …, "[Download directly in the app]", "[Open maker.example.test]", "[Cancel]";
    // empty or hidden labels are skipped.
    static QStringList texts(QWidget* in)
    {
        QCoreApplication::processEvents();
        QStringList out;
        for (QLabel* label : in->findChildren<QLabel*>())
            if (label->isVisibleTo(in) && !label->text().isEmpty())
                out.append(label->text());
        for (QPushButton* candidate : in->findChildren<QPushButton*>())
            if (candidate->isVisibleTo(in))
                out.append(QLatin1Char('[') + candidate->text() + QLatin1Char(']'));
        return out;
    }
    QUrl archiveURL() const { return QUrl(server.url(QStringLiteral("/downloads/Varnelith.tar.gz"))); }

    std::unique_ptr<QWidget> host;
    AboutView* view = nullptr;
};

TEST_F(UpdateSheetTest, ShowsTheVersionTheNotesAndTheChoice)
{
    struct Case {
        const char* label;
        std::optional<QString> notes;
        std::optional<QString> shownNotes;  // none: no notes section
    };
    QString longNotes;
    for (int line = 1; line <= 30; ++line)
        longNotes += QStringLiteral("Line %1 of the release notes\n").arg(line);
    // Whitespace-only notes count as none, while leading line breaks and markup are shown verbatim
    // as plain text; thirty lines are more than the notes box may show at its height of at most
    // 140.
    const Case cases[] = {
        {"no notes", std::nullopt, std::nullopt},
        {"blank notes", QStringLiteral("  \n \t"), std::nullopt},
        {"leading line breaks", QStringLiteral("\n\nFaster <b>saves</b>"), QStringLiteral("\n\nFaster <b>saves</b>")},
        {"long notes", longNotes, longNotes},
    };
    for (const Case& c : cases) {
        VarnelithUpdateDownloadSheet* sheet = present(update(c.notes), archiveURL());
        ASSERT_NE(sheet, nullptr) << c.label;
        const auto* notes = sheet->findChild<QPlainTextEdit*>(QStringLiteral("releaseNotes"));
        ASSERT_EQ(notes != nullptr, c.shownNotes.has_value()) << c.label;
        QStringList expected{QStringLiteral("Update Available"), QStringLiteral("Version 6.1 is ready to download.")};
        if (notes) {
            expected.append(QStringLiteral("Release Notes"));
            EXPECT_EQ(notes->toPlainText(), *c.shownNotes) << c.label;
            EXPECT_TRUE(notes->isReadOnly()) << c.label;
            EXPECT_TRUE(notes->textInteractionFlags().testFlag(Qt::TextSelectableByMouse)) << c.label;
            EXPECT_LE(notes->height(), 140) << c.label;
        }
        expected << QStringLiteral("Choose how to get the installer.")
                 << QStringLiteral("[Download directly in the app]") << QStringLiteral("[Open maker.example.test]")
                 << QStringLiteral("[Cancel]");
        EXPECT_EQ(texts(sheet), expected) << c.label;
        EXPECT_GE(sheet->width(), 440) << c.label;
        // Only the last case has the thirty-line notes, so the scroll check and screenshot run
        // once, after scrolling halfway.
        if (c.notes == longNotes) {
            notes->verticalScrollBar()->setValue(notes->verticalScrollBar()->maximum() / 2);
            EXPECT_GT(notes->verticalScrollBar()->maximum(), 0);
            EXPECT_TRUE(GuiTest::saveScreenshot(*sheet, QStringLiteral("update-sheet-choice.png")));
        }
        // Escape in the choice closes the sheet and clears the presentation.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_FALSE(view->updateDownloadPresentation().has_value()) << c.label;
        EXPECT_EQ(view->sheet(), nullptr) << c.label;
    }
    // No Escape in any case opened a page.
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateSheetTest, TheWebsiteButtonOpensTheSiteAndTheSheetStays)
{
    VarnelithUpdateDownloadSheet* sheet = present(update(), archiveURL());
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(button(sheet, QStringLiteral("Open maker.example.test")), Qt::LeftButton);
    // The button opens the overridden host over https and leaves the sheet and its presentation in
    // place.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://maker.example.test"))});
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(view->updateDownloadPresentation().has_value());

    // Without a web site there is nothing to offer.
    MakerWebHost::setHostOverride(QString());
    // With an empty host override the sheet offers no site button at all.
    sheet = present(update(), archiveURL());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(button(sheet, QStringLiteral("Open maker.example.test")), nullptr);
    EXPECT_EQ(texts(sheet).filter(QStringLiteral("[Open")), QStringList());

    // In the choice the window's close button counts as "Cancel".
    sheet->QWidget::close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->updateDownloadPresentation().has_value());
}

TEST_F(UpdateSheetTest, ARunningDownloadHoldsTheSheetOpenUntilItEnds)
{
    LocalHttpServer::Reply silent;
    silent.neverAnswer = true;
    // A reply that never answers keeps the session in the preparing phase for as long as the test
    // needs.
    server.enqueue(silent);
    VarnelithUpdateDownloadSheet* sheet = present(update(), archiveURL());
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(button(sheet, QStringLiteral("Download directly in the app")), Qt::LeftButton);
    // The click starts the download asynchronously, so the phase is read only once the server has
    // seen the request.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !server.requests().isEmpty(); }));
    EXPECT_EQ(sheet->session()->phase().kind(), Kind::preparing);
    EXPECT_EQ(texts(sheet), (QStringList{QStringLiteral("Update Available"),
                                         QStringLiteral("Version 6.1 is ready to download."),
                                         QStringLiteral("Preparing download\u2026"),
                                         QStringLiteral("[Cancel Download]")}));
    EXPECT_TRUE(GuiTest::saveScreenshot(*sheet, QStringLiteral("update-sheet-downloading.png")));

    // Neither Escape nor the window's close button ends it.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // close returning false shows the sheet refused to close while the download runs.
    EXPECT_FALSE(sheet->QWidget::close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(view->updateDownloadPresentation().has_value());

    QTest::mouseClick(button(sheet, QStringLiteral("Cancel Download")), Qt::LeftButton);
    // Cancelling changes the phase at once, with no waiting, and the sheet stays up to show
    // "Download cancelled.".
    EXPECT_EQ(sheet->session()->phase(), Session::Phase::cancelled());
    EXPECT_EQ(button(sheet, QStringLiteral("Cancel Download")), nullptr);
    EXPECT_TRUE(texts(sheet).contains(QStringLiteral("Download cancelled.")));
    EXPECT_TRUE(sheet->isVisible());

    // Ended, the close button counts as "Close".
    sheet->QWidget::close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->updateDownloadPresentation().has_value());
}

TEST_F(UpdateSheetTest, AFoundUpdateDownloadsWithThePublishedChecksum)
{
    const QByteArray archive = archiveBytes(50000, 5);
    // The feed line carries the version, the URL, the SHA-256 of the archive in hex and its size,
    // so the downloaded bytes can be checked against what the feed published.
    const QByteArray line = "6.1|Major|Faster saves|" + server.url(QStringLiteral("/downloads/Varnelith-6.1.tar.gz")).toUtf8() +
                            '|' + sha256(archive).toHex() + '|' + QByteArray::number(archive.size());
    // An application version of 6.0 makes the feed's 6.1 an update to offer.
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0"));
    // The feed reply answers the check and the archive reply answers the later download, so they
    // are queued in that order.
    server.enqueue(feed(line));
    server.enqueue(wholeReply(archive));
    view->checkForUpdates();
    // The sheet appears only after the feed has been fetched, hence the wait.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->sheet() != nullptr; }));
    VarnelithUpdateDownloadSheet* sheet = view->sheet();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->session()->phase(), Session::Phase::idle());
    QTest::mouseClick(button(sheet, QStringLiteral("Download directly in the app")), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sheet->session()->phase().kind() == Kind::finished; }));
    // The file is saved under the last segment of the feed's URL in the test's downloads folder.
    EXPECT_EQ(TestSupport::readFile(downloads.file(QStringLiteral("Varnelith-6.1.tar.gz"))), archive);
    EXPECT_EQ(button(sheet, QStringLiteral("Cancel Download")), nullptr);
    EXPECT_TRUE(alerts.isEmpty());

    // The finished "Close" answers Escape and ends the presentation.
    const QPointer<Session> session = sheet->session();
    // Escape reaches the finished "Close" only when the sheet is the active window.
    sheet->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->updateDownloadPresentation().has_value());
    // The sheet and its session go; the finished file stays.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return session.isNull(); }));
    // Only the finished archive is left in the downloads folder after the session is gone.
    EXPECT_EQ(downloads.entries(), QStringList{QStringLiteral("Varnelith-6.1.tar.gz")});

    // A second check after closing shows a new sheet with an idle session and the choice.
    server.enqueue(feed("6.2|Minor||"));
    // The second check runs after the first sheet closed, so it must build a new sheet rather than
    // reuse the finished one.
    view->checkForUpdates();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->sheet() != nullptr; }));
    EXPECT_EQ(view->sheet()->session()->phase(), Session::Phase::idle());
    EXPECT_FALSE(view->sheet()->userStartedInAppDownload());
    EXPECT_TRUE(texts(view->sheet()).contains(QStringLiteral("Version 6.2 is ready to download.")));
}

}  // namespace
