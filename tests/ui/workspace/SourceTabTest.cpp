/*
 * Drives the Source tab of a shown workspace window against a real project. The fixture helper
 * opens the project, writes extra files under it, reloads the source store and clicks into the
 * tab. The tests then pick files through the state or by mouse and compare the list's selection
 * and the viewer's text with the store. Between steps, settle() lets queued events run so the view
 * has caught up before anything is read. The checks cover the view mirroring the store without
 * writing back, re-entry re-reading only the current page's file, and the panes' fonts, minimum
 * widths and wrapping.
 */
#include "WorkspaceFixture.h"

#include "state/SourceStore.h"
#include "ui/tabs/SourceBrowserView.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextLayout>

namespace {

// Keeps the opened project and the shown window as members, so write() can place files under the
// project's folder and tests can click tabs on the same view after showSource() returns.
class SourceTabTest : public WorkspaceTest {
protected:
    // The fixture project with two extra files, listed, on the Source tab.
    SourceBrowserView& showSource(QSize size = {1280, 800})
    {
        project = open(QStringLiteral("Shop"));
        addPage(project, QStringLiteral("about"));
        // Three extra files: one in UTF-8 with non-ASCII letters, one whose bytes are not valid
        // UTF-8, and one 600-character line for the wrapping check.
        write(QStringLiteral("assets/notes.txt"), "plain ünïcode\n");
        write(QStringLiteral("assets/latin1.txt"), "caf\xe9\n");
        write(QStringLiteral("assets/long.txt"), QByteArray(600, 'x') + "\n");
        // Reloaded after the writes so the store's listing can include the new files before the
        // view is built from it.
        state->sources().reload(project);
        view = &showView(size);
        clickTab(*view, RightTab::source);
        // EXPECT_NE is used here because gtest's ASSERT macros only work in functions returning
        // void.
        auto* browser = qobject_cast<SourceBrowserView*>(view->tabContent());
        EXPECT_NE(browser, nullptr);
        return *browser;
    }

    // Truncate makes a rewrite replace the earlier contents entirely. A failed ASSERT_TRUE in this
    // void helper returns only from the helper, so the calling test carries on.
    void write(const QString& relative, const QByteArray& bytes)
    {
        QFile file(project.path() + QLatin1Char('/') + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QListWidgetItem* row(SourceBrowserView& browser, const QString& path)
    {
        // Matches the row text exactly, which is the project-relative path. The first match is
        // taken, and null means there is no such row.
        const QList<QListWidgetItem*> items = browser.fileList()->findItems(path, Qt::MatchExactly);
        return items.isEmpty() ? nullptr : items.first();
    }
    static QStringList selectedRows(SourceBrowserView& browser)
    {
        QStringList paths;
        for (QListWidgetItem* item : browser.fileList()->selectedItems())
            paths << item->text();
        return paths;
    }
    // A click on a row as the user makes it.
    static void clickRow(SourceBrowserView& browser, const QString& path, Qt::KeyboardModifiers modifiers = {})
    {
        QListWidgetItem* item = row(browser, path);
        ASSERT_NE(item, nullptr) << path.toStdString();
        // Scrolled into view first so visualItemRect gives a rectangle inside the viewport that
        // the click can hit.
        browser.fileList()->scrollToItem(item);
        QTest::mouseClick(browser.fileList()->viewport(), Qt::LeftButton, modifiers,
                          browser.fileList()->visualItemRect(item).center());
        settle();
    }

    AppProject project;
    WorkspaceView* view = nullptr;
};

}  // namespace

TEST_F(SourceTabTest, ListAndViewerFollowTheStore)
{
    SourceBrowserView& browser = showSource();
    // The rows, read in list order, must equal the store's file list exactly.
    QStringList rows;
    for (int i = 0; i < browser.fileList()->count(); ++i)
        rows << browser.fileList()->item(i)->text();
    EXPECT_EQ(rows, state->sources().sourceFiles());
    ASSERT_TRUE(rows.contains(QStringLiteral("index.php")));
    // The listing selected its first file.
    EXPECT_EQ(selectedRows(browser), QStringList{rows.first()});

    const QString about = QString::fromUtf8(TestSupport::readFile(pagePath(project, QStringLiteral("about"))));
    struct Case {
        const char* path;
        QString shown;
    };
    const Case cases[] = {
        {"about.php", about},
        {"assets/notes.txt", QStringLiteral("plain ünïcode\n")},
        {"assets/latin1.txt", QString()},  // not UTF-8: empty, as the store reads it
        {"index.php", QString::fromUtf8(TestSupport::readFile(pagePath(project, QStringLiteral("index"))))},
    };
    // Chosen elsewhere (the state's operation), then by a click on the row.
    for (const bool byClick : {false, true}) {
        // Each pass visits every case in turn, so the selection always moves to a different file.
        // The outer loop repeats the same order, the second time by click.
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (byClick ? " clicked" : " opened"));
            if (byClick)
                clickRow(browser, QString::fromUtf8(c.path));
            else
                state->openSourceFile(QString::fromUtf8(c.path));
            settle();
            EXPECT_EQ(state->sources().selectedSource(), QString::fromUtf8(c.path));
            EXPECT_EQ(selectedRows(browser), QStringList{QString::fromUtf8(c.path)});
            EXPECT_EQ(browser.viewer()->toPlainText(), c.shown);
        }
    }

    // Following the store never calls back into it.
    QSignalSpy selections(&state->sources(), &SourceStore::selectedSourceChanged);
    state->openSourceFile(QStringLiteral("about.php"));
    settle();
    // Exactly one emission, from openSourceFile itself; a second one would mean the view wrote the
    // selection back to the store.
    EXPECT_EQ(selections.count(), 1);

    // A control-click on the chosen row clears the choice: "" is written.
    clickRow(browser, QStringLiteral("about.php"), Qt::ControlModifier);
    EXPECT_EQ(state->sources().selectedSource(), QString());
    EXPECT_EQ(selectedRows(browser), QStringList());
    EXPECT_EQ(browser.viewer()->toPlainText(), QString());
}

// Each round selects a file on the Source tab, leaves for the Editor, rewrites both pages on disk
// and comes back. Only with index.php, the current page, selected does the viewer show the new
// text; otherwise it keeps what the store held before leaving.
TEST_F(SourceTabTest, ShowingTheTabReReadsOnlyTheCurrentPage)
{
    SourceBrowserView& first = showSource();
    Q_UNUSED(first);
    struct Case {
        const char* name;
        QString selected;
        bool reread;
    };
    const Case cases[] = {
        {"current page selected", QStringLiteral("index.php"), true},
        {"another page selected", QStringLiteral("about.php"), false},
        {"nothing selected", QString(), false},
    };
    // Numbers each round's script so text left over from an earlier round cannot pass as the new
    // one.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clickTab(*view, RightTab::source);
        state->openSourceFile(c.selected);
        const QString before = state->sources().sourceContent();
        clickTab(*view, RightTab::editor);
        // Changed on disk while another tab is shown (as a save from the editor does).
        const QByteArray changed = "<?php echo 'round " + QByteArray::number(++round) + "';\n";
        write(QStringLiteral("index.php"), changed);
        write(QStringLiteral("about.php"), changed);
        clickTab(*view, RightTab::source);
        // Fetched again because entering the tab builds new content; the reference from showSource
        // is not reused.
        auto* browser = qobject_cast<SourceBrowserView*>(view->tabContent());
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(state->sources().selectedSource(), c.selected);
        EXPECT_EQ(browser->viewer()->toPlainText(), c.reread ? QString::fromUtf8(changed) : before);
    }
}

TEST_F(SourceTabTest, PanesKeepTheirMinimumsAndTheViewerWraps)
{
    SourceBrowserView& browser = showSource({1280, 800});
    EXPECT_EQ(browser.fileList()->font().pointSize(), 11);
    EXPECT_TRUE(GuiTest::drawsMonospaced(browser.fileList()->font()));
    EXPECT_EQ(browser.fileList()->selectionMode(), QAbstractItemView::SingleSelection);
    QPlainTextEdit* viewer = browser.viewer();
    EXPECT_TRUE(viewer->isReadOnly());
    EXPECT_TRUE(viewer->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(viewer->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(viewer->font().pointSize(), 11);
    EXPECT_EQ(viewer->document()->documentMargin(), 12);
    state->openSourceFile(QStringLiteral("index.php"));
    settle();
    EXPECT_TRUE(GuiTest::saveScreenshot(*view, QStringLiteral("workspace-source.png")));

    // Dragging the divider as far as it goes either way.
    QSplitter* splitter = browser.splitter();
    // handle(1) is the divider between the list and the viewer; QSplitter never shows handle 0.
    QSplitterHandle* handle = splitter->handle(1);
    // Moves in two steps before releasing so the splitter sees real motion. Dragging far past
    // either end pins the panes at their minimums: 190 for the list, 320 for the viewer.
    const auto drag = [&](int dx) {
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QTest::mouseMove(handle, start + QPoint(dx / 2, 0));
        QTest::mouseMove(handle, start + QPoint(dx, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(dx, 0));
        settle();
    };
    drag(-2000);
    EXPECT_EQ(browser.fileList()->width(), 190);
    drag(4000);
    EXPECT_EQ(viewer->width(), 320);

    // A long line wraps at the pane's width: no horizontal scrolling.
    state->openSourceFile(QStringLiteral("assets/long.txt"));
    settle();
    EXPECT_FALSE(viewer->horizontalScrollBar()->isVisible());
    // More than one layout line in the first block shows that the 600-character line wrapped.
    EXPECT_GT(viewer->document()->firstBlock().layout()->lineCount(), 1);
    {
        // The dark palette lasts only for this block. The narrow window is a second view that the
        // fixture keeps until teardown.
        GuiTest::PaletteScope dark(GuiTest::darkPalette());
        state->openSourceFile(QStringLiteral("index.php"));
        WorkspaceView& narrow = showView({900, 600});
        clickTab(narrow, RightTab::source);
        EXPECT_TRUE(GuiTest::saveScreenshot(narrow, QStringLiteral("workspace-source-dark-narrow.png")));
    }
}
