/*
 * Tests how the content area chooses its face from the PHP check, first as a plain mapping from
 * (checked, PHP present) to a face, then in live windows. One test records every faceChanged to
 * show that a window opens on the progress face and goes straight to the workspace. Another starts
 * with no PHP, waits for the install view, and drives its binary chooser until the workspace
 * appears. The last opens two windows during the check and counts status lines to show the server
 * starts once. The ShellTest fixture supplies app, state, executables and the phpChecked and
 * serverRunning helpers the tests assert on.
 */
#include "ShellFixture.h"

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "support/EventMarks.h"
#include "ui/php/PHPInstallModel.h"
#include "ui/php/PHPInstallView.h"

#include <QLabel>
#include <QPushButton>

namespace {

class ContentViewTest : public ShellTest {};

// Short labels let a recorded face sequence compare as plain strings and print readably when it
// fails; "?" covers any value outside the three listed.
const char* faceName(ContentFace face)
{
    switch (face) {
    case ContentFace::checkingPHP: return "checking";
    case ContentFace::workspace: return "workspace";
    case ContentFace::phpInstall: return "install";
    }
    return "?";
}

// Keeps the faces in order, duplicates included, so a repeated or extra face shows up in the
// comparison.
std::vector<std::string> names(const QList<ContentFace>& faces)
{
    std::vector<std::string> result;
    for (ContentFace face : faces)
        result.emplace_back(faceName(face));
    return result;
}

}  // namespace

// Both unchecked rows expect checkingPHP whatever php holds: a PHP already found is not shown
// until the check has reported.
TEST_F(ContentViewTest, FaceFollowsThePhpCheck)
{
    struct Case {
        bool phpChecked;
        bool php;
        ContentFace face;
        const char* widget;  // what the face's widget is
    };
    const Case cases[] = {
        {false, false, ContentFace::checkingPHP, "CheckingForPHP"},
        {false, true, ContentFace::checkingPHP, "CheckingForPHP"},
        {true, true, ContentFace::workspace, "WorkspaceView"},
        {true, false, ContentFace::phpInstall, "PHPInstallView"},
    };
    for (const Case& c : cases) {
        // Labels each row, e.g. "phpChecked true, php none", so a failure names the row it came
        // from.
        SCOPED_TRACE(std::string("phpChecked ") + (c.phpChecked ? "true" : "false") + ", php " + (c.php ? "set" : "none"));
        EXPECT_EQ(contentFaceFor(c.phpChecked, c.php), c.face);

        // Each row builds its own AppState on the fixture's executables folder, so one row's PHP
        // and check flag never carry into the next.
        AppState own(executables->path());
        ContentView view(own);  // never shown: nothing starts
        // The view already exists before the state changes, so the checked rows also show that it
        // follows later changes, not only its starting state.
        if (c.php)
            own.server().setPhp(PHPInstallation{TestSupport::phpPath(), QStringLiteral("8.2")});
        own.server().setPhpChecked(c.phpChecked);
        EXPECT_EQ(view.face(), c.face);
        const QWidget* widget = view.faceWidget();
        ASSERT_NE(widget, nullptr);
        // The install face is recognised by its type, not by an object name like the other two.
        if (c.face == ContentFace::phpInstall)
            EXPECT_NE(qobject_cast<const PHPInstallView*>(widget), nullptr);
        else
            EXPECT_EQ(widget->objectName(), QString::fromUtf8(c.widget));
    }
}

TEST_F(ContentViewTest, DetectionFindingPhpGoesStraightToTheWorkspace)
{
    MainWindow* window = app->openMainWindow();
    ContentView* content = window->contentView();
    // Seeded with the opening face, and the lambda appends each change after it, so one change to
    // the workspace leaves {checking, workspace}.
    QList<ContentFace> faces{content->face()};
    QObject::connect(content, &ContentView::faceChanged, content, [&](ContentFace face) { faces << face; });

    // The detection's result comes through the event loop: the progress face
    // is what the window opens on.
    ASSERT_EQ(content->face(), ContentFace::checkingPHP);
    QWidget* checking = content->faceWidget();
    // The progress face fills the whole content view.
    EXPECT_EQ(checking->geometry(), content->rect());
    const QLabel* label = nullptr;
    // Finds the label by its text; if several match, the last one wins.
    for (const QLabel* candidate : checking->findChildren<QLabel*>())
        if (candidate->text() == QStringLiteral("Checking for PHP…"))
            label = candidate;
    ASSERT_NE(label, nullptr);
    const QLabel* spinner = checking->findChild<QLabel*>(QStringLiteral("CheckingSpinner"));
    ASSERT_NE(spinner, nullptr);
    // The spinner must actually have an image set, not just exist.
    EXPECT_FALSE(spinner->pixmap().isNull());
    screenshot(*window, QStringLiteral("shell-checking-php.png"));

    ASSERT_TRUE(phpChecked());
    // Exactly two entries: the install face never appears in between, even briefly.
    EXPECT_EQ(names(faces), (std::vector<std::string>{"checking", "workspace"}));
    EXPECT_EQ(content->faceWidget()->objectName(), QStringLiteral("WorkspaceView"));
}

TEST_F(ContentViewTest, MissingPhpShowsTheInstallViewUntilOneIsReported)
{
    // With false here, the check is expected to find no PHP, so the face must settle on
    // phpInstall.
    withExecutableFolder(false);
    MainWindow* window = app->openMainWindow();
    ContentView* content = window->contentView();
    ASSERT_TRUE(phpChecked());
    // qWaitFor keeps processing events for up to 5 s until the face changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->face() == ContentFace::phpInstall; }, 5000));
    auto* install = qobject_cast<PHPInstallView*>(content->faceWidget());
    ASSERT_NE(install, nullptr);
    // Its own detection looks where the state does, so it finds nothing either.
    EXPECT_FALSE(install->detectedShown());
    // Once the queue has run, any queued change of face would already have happened, so the
    // install face is shown to stay rather than pass by.
    ASSERT_TRUE(TestSupport::drainQueue());  // a queued change of face would have come
    EXPECT_EQ(content->face(), ContentFace::phpInstall);
    // Every wrapped text gets the height its lines need at the width it has.
    for (const QLabel* label : install->findChildren<QLabel*>()) {
        if (label->isVisible() && label->wordWrap()) {
            SCOPED_TRACE(label->text().toStdString());
            // A wrapped label shorter than heightForWidth at its width would cut off its last
            // lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
    }
    screenshot(*window, QStringLiteral("shell-php-install.png"));

    // The user picks the php binary: the window moves on to the workspace.
    install->setBinaryChooser([](QWidget*) { return TestSupport::phpPath(); });
    QPushButton* choose = nullptr;
    for (QPushButton* button : install->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Choose a PHP binary…"))
            choose = button;
    ASSERT_NE(choose, nullptr);
    QTest::mouseClick(choose, Qt::LeftButton);
    // Up to 30 s: the move to the workspace follows the chosen binary reaching the state.
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->face() == ContentFace::workspace; }, 30000));
    ASSERT_TRUE(state->server().php().has_value());
    EXPECT_EQ(state->server().php()->path, TestSupport::phpPath());
}

TEST_F(ContentViewTest, TwoWindowsDuringTheCheckStartTheServerOnce)
{
    makeProject(QStringLiteral("Blog"));
    int starts = 0;
    // Counts every change to exactly "Starting server…", so two starts give 2 even if other status
    // lines come in between.
    QObject::connect(state.get(), &AppState::statusLineChanged, state.get(), [&] {
        if (state->statusLine() == QStringLiteral("Starting server…"))
            ++starts;
    });
    // Two windows while the check runs: both call start, the start-up
    // finishes once, so the project's server starts once.
    app->openMainWindow();
    app->openMainWindow();
    ASSERT_TRUE(phpChecked());
    ASSERT_TRUE(serverRunning());
    // Lets a second start queued behind the first run and emit its status line before the count is
    // checked.
    ASSERT_TRUE(TestSupport::drainQueue());  // a start queued behind the first would have said so
    EXPECT_EQ(starts, 1);
    // Both windows, not only the first, end on the workspace.
    for (MainWindow* window : app->mainWindows())
        EXPECT_EQ(window->contentView()->face(), ContentFace::workspace);
}
