/*
 * Tests SiteChromeView, the header or footer editor widget, through its widgets. The tests cover
 * the placeholders shown without a project or a server, typing into fields, link rows, the
 * logo-size stepper, the enable toggle, and save errors. They also cover quick switches of tab or
 * project inside the save pause, and the live preview that the project's server renders. The
 * fixture owns every view it shows in chromeViews and destroys them in TearDown before stopping
 * the server. Widgets are found by object name, and only ones visible within the given parent
 * count, so a hidden or removed field reads as null. settle and waitForSave let edits and the
 * delayed save run before checks; screenshots are taken in light and dark palettes.
 */
#include "project/DesignSystem.h"
#include "state/PreviewSession.h"
#include "state/ServerFlow.h"
#include "support/QtPrinters.h"
#include "support/WebPageTesting.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/preview/PreviewWebView.h"
#include "ui/tabs/SiteChromeView.h"
#include "ui/workspace/WorkspaceFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Runs at static initialisation, before any application object exists, which is when Qt WebEngine
// needs shared OpenGL contexts to be set.
const bool sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

class SiteChromeViewTest : public WorkspaceTest {
protected:
    void TearDown() override
    {
        // The chrome views go first, while the state they refer to still exists. The null check
        // covers a fixture whose state was never made.
        chromeViews.clear();
        views.clear();
        if (state)
            state->server().stop();
        WorkspaceTest::TearDown();
    }

    // The view is owned by chromeViews, so the returned reference stays valid until the vector is
    // cleared. Clearing it, as some tests do, destroys every earlier view.
    SiteChromeView& showChrome(const QString& which, QSize size = {1100, 640})
    {
        chromeViews.push_back(std::make_unique<SiteChromeView>(*state, which));
        SiteChromeView& view = *chromeViews.back();
        view.resize(size);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Lets the view's load and first change handling run before the caller checks anything.
        settle();
        return view;
    }

    template <typename T = QWidget>
    static T* find(const QWidget& parent, const char* name)
    {
        // findChildren searches the whole subtree; the first match visible relative to parent
        // wins, otherwise nullptr.
        for (T* child : parent.findChildren<T*>(QString::fromLatin1(name)))
            if (child->isVisibleTo(&parent))
                return child;
        return nullptr;
    }

    // Keeps only the rows visible within the view, so removed or hidden rows do not count.
    static QList<QWidget*> linkRows(const SiteChromeView& view)
    {
        QList<QWidget*> rows;
        for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("linkRow")))
            if (row->isVisibleTo(&view))
                rows << row;
        return rows;
    }

    static bool waitForSave(const SiteChromeView& view)
    {
        // True once the view's model has no save pending, false after 10 seconds.
        return QTest::qWaitFor([&] { return !view.model().hasPendingSave(); }, 10000);
    }

    // Types text one key at a time, letting each key's change handling run, as a person typing does.
    static void typeKeys(QLineEdit* field, const QString& text)
    {
        for (const QChar c : text) {
            QTest::keyClicks(field, QString(c));
            settle();
        }
    }

    static void clearField(QLineEdit* field)
    {
        // Ctrl+A then Backspace empties the field through keystrokes, so the view handles it as a
        // real edit.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        settle();
    }

    static QString chromeFile(const AppProject& project) { return project.path() + QStringLiteral("/assets/site-chrome.json"); }

    // Gives the reload id in the form the preview address carries as r: upper-case and without
    // braces.
    static QString reloadText(const SiteChromeView& view)
    {
        return view.model().chromeReloadID().toString(QUuid::WithoutBraces).toUpper();
    }

    static void screenshots(QWidget& view, const QString& name)
    {
        for (const bool dark : {false, true}) {
            GuiTest::PaletteScope palette(dark ? GuiTest::darkPalette() : GuiTest::lightPalette());
            // Lets the palette change reach the widgets before the grab.
            settle();
            EXPECT_TRUE(GuiTest::saveScreenshot(view, name + (dark ? QStringLiteral("-dark.png") : QStringLiteral(".png"))));
        }
    }

    std::vector<std::unique_ptr<SiteChromeView>> chromeViews;
};

}  // namespace

TEST_F(SiteChromeViewTest, WithoutAProjectOnlyThePlaceholderShowsThenAProjectLoads)
{
    const struct Case {
        QString which;
        QString symbol;
        QString description;
        QSize size;
    } cases[] = {
        {QStringLiteral("header"), QStringLiteral("menubar.rectangle"),
         QStringLiteral("Create or select a project to edit its site header."), {1100, 640}},
        {QStringLiteral("footer"), QStringLiteral("rectangle.dock"),
         QStringLiteral("Create or select a project to edit its site footer."), {780, 560}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.which.toStdString());
        // Each view is made with no active project, so each starts on the placeholder.
        state->setActiveProject(std::nullopt);
        SiteChromeView& view = showChrome(row.which, row.size);
        ASSERT_TRUE(view.noProjectPlaceholder()->isVisible());
        EXPECT_FALSE(view.splitter()->isVisible());
        EXPECT_EQ(view.noProjectPlaceholder()->title(), QStringLiteral("No project selected"));
        EXPECT_EQ(view.noProjectPlaceholder()->symbolName(), row.symbol);
        EXPECT_EQ(view.noProjectPlaceholder()->description(), row.description);
        EXPECT_FALSE(view.model().loaded());
        // The footer row uses a narrower size, and its screenshot name carries "-narrow".
        screenshots(view, QStringLiteral("chrome-no-project") + (row.which == QLatin1String("header") ? QString() : QStringLiteral("-narrow")));
    }

    // A project opening while the view is up: the form appears and loads.
    const AppProject project = open(QStringLiteral("Corner"));
    // The first view made, the header, reacts to the project opening without being made again.
    SiteChromeView& view = *chromeViews.front();
    settle();
    EXPECT_TRUE(view.splitter()->isVisible());
    EXPECT_TRUE(view.model().loaded());
    auto* brand = find<QLineEdit>(view, "brandField");
    ASSERT_NE(brand, nullptr);
    EXPECT_EQ(brand->text(), QStringLiteral("Corner"));
    EXPECT_EQ(brand->placeholderText(), QStringLiteral("Project name"));
    // The form's scroll area is kept between 380 and 560 pixels wide.
    EXPECT_EQ(view.formScrollArea()->minimumWidth(), 380);
    EXPECT_EQ(view.formScrollArea()->maximumWidth(), 560);

    // Closing it again: the placeholder, and no more loads.
    state->setActiveProject(std::nullopt);
    settle();
    EXPECT_TRUE(view.noProjectPlaceholder()->isVisible());
    // Makes sure any save started before the close has finished before the test ends.
    ASSERT_TRUE(waitForSave(view));
}

TEST_F(SiteChromeViewTest, TypingABrandWritesOnceAfterTheLastKey)
{
    const AppProject project = open(QStringLiteral("Corner"));
    int workspaceReloads = 0;
    QObject::connect(&state->preview(), &PreviewSession::reloadIDChanged, [&] { ++workspaceReloads; });
    SiteChromeView& view = showChrome(QStringLiteral("header"));
    ASSERT_TRUE(waitForSave(view));  // the load's own save
    // No server runs in this test, so the view has no preview widget and shows the offline
    // placeholder instead.
    EXPECT_TRUE(view.serverOfflinePlaceholder()->isVisible());
    EXPECT_EQ(view.preview(), nullptr);
    EXPECT_EQ(view.serverOfflinePlaceholder()->title(), QStringLiteral("Server offline"));
    EXPECT_EQ(view.serverOfflinePlaceholder()->symbolName(), QStringLiteral("play.rectangle"));
    EXPECT_EQ(view.serverOfflinePlaceholder()->description(),
              QStringLiteral("Start the server (Preview tab) to see the live header or footer."));

    auto* brand = find<QLineEdit>(view, "brandField");
    ASSERT_NE(brand, nullptr);
    // Clearing is itself an edit, so the spies start after it and count only the four typed keys.
    clearField(brand);
    QSignalSpy reloads(&view, &SiteChromeView::chromeReloadIDChanged);
    QSignalSpy saves(&view, &SiteChromeView::saved);
    workspaceReloads = 0;
    typeKeys(brand, QStringLiteral("Shop"));
    // Four keys give four reloads and no save. After the pause, one save adds a fifth reload and a
    // single workspace preview reload.
    EXPECT_EQ(reloads.count(), 4);
    EXPECT_EQ(saves.count(), 0);
    ASSERT_TRUE(waitForSave(view));
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(reloads.count(), 5);
    EXPECT_EQ(workspaceReloads, 1);
    EXPECT_EQ(SiteChrome::load(project).brand, QStringLiteral("Shop"));
    screenshots(view, QStringLiteral("chrome-server-offline"));
}

TEST_F(SiteChromeViewTest, LinkRowsAddSwitchKindAndRemoveTheirOwnLink)
{
    const AppProject project = open(QStringLiteral("Corner"));
    addPage(project, QStringLiteral("menu"));
    for (const QString& which : {QStringLiteral("header"), QStringLiteral("footer")}) {
        SCOPED_TRACE(which.toStdString());
        SiteChromeView& view = showChrome(which);
        const int start = int(linkRows(view).size());
        // The header starts with the new project's Home link and the footer with none; later
        // indices are offset by start.
        EXPECT_EQ(start, which == QLatin1String("header") ? 1 : 0);  // a new project's Home link
        auto* add = find<QToolButton>(view, "addLinkButton");
        ASSERT_NE(add, nullptr);
        EXPECT_EQ(add->text(), QStringLiteral("Add link"));
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(add, Qt::LeftButton);
            settle();
        }
        const QList<QWidget*> rows = linkRows(view);
        ASSERT_EQ(rows.size(), start + 3);
        // The middle of the three new rows, so the removal below can show that its neighbours are
        // untouched.
        QWidget* row = rows[start + 1];
        EXPECT_EQ(find<QLineEdit>(*row, "linkLabel")->text(), QString());
        EXPECT_EQ(find<QLineEdit>(*row, "linkLabel")->width(), 110);
        auto* kind = find<QComboBox>(*row, "linkKind");
        auto* page = find<QComboBox>(*row, "linkPage");
        ASSERT_NE(kind, nullptr);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(kind->currentText(), QStringLiteral("Page"));
        // A new link points at the first page listed in the combo.
        EXPECT_EQ(page->currentText(), QStringLiteral("index"));
        EXPECT_EQ(kind->width(), 100);
        EXPECT_EQ(page->width(), 130);
        // A page link shows no href field; the find returns null for it.
        EXPECT_EQ(find<QLineEdit>(*row, "linkHref"), nullptr);

        // Pick "menu", switch to External, fill it in, and back to Page.
        QTest::keyClick(page, Qt::Key_Down);
        EXPECT_EQ(page->currentText(), QStringLiteral("menu"));
        // Down on the kind combo selects External, which replaces the page combo with the href
        // field and the New tab box.
        QTest::keyClick(kind, Qt::Key_Down);
        settle();
        EXPECT_EQ(find<QComboBox>(*row, "linkPage"), nullptr);
        auto* href = find<QLineEdit>(*row, "linkHref");
        auto* newTab = find<QCheckBox>(*row, "linkNewTab");
        ASSERT_NE(href, nullptr);
        ASSERT_NE(newTab, nullptr);
        EXPECT_EQ(href->placeholderText(), QStringLiteral("https://example.com/page"));
        EXPECT_EQ(newTab->text(), QStringLiteral("New tab"));
        QTest::keyClicks(href, QStringLiteral("https://example.org/"));
        // Clicks near the left edge, on the box itself rather than on its text.
        QTest::mouseClick(newTab, Qt::LeftButton, {}, QPoint(6, newTab->height() / 2));
        settle();
        // Each row carries its link's id in the "linkId" property, which ties the row to its entry
        // in the model.
        const QUuid id = QUuid::fromString(row->property("linkId").toString());
        auto stored = [&] {
            for (const SiteChromeSettings::Link& link : view.model().links())
                if (link.id == id)
                    return link;
            // Without a match it returns an empty Link, so the checks below fail instead of
            // reading past the list.
            return SiteChromeSettings::Link{};
        };
        EXPECT_EQ(stored().kind, QStringLiteral("external"));
        EXPECT_EQ(stored().href, QStringLiteral("https://example.org/"));
        EXPECT_TRUE(stored().openInNew);
        // Up returns the kind to Page. The combo comes back on "menu", and the href typed earlier
        // stays stored.
        QTest::keyClick(kind, Qt::Key_Up);
        settle();
        ASSERT_NE(find<QComboBox>(*row, "linkPage"), nullptr);
        EXPECT_EQ(find<QComboBox>(*row, "linkPage")->currentText(), QStringLiteral("menu"));
        EXPECT_EQ(find<QLineEdit>(*row, "linkHref"), nullptr);
        EXPECT_EQ(stored().kind, QStringLiteral("page"));
        EXPECT_EQ(stored().page, QStringLiteral("menu"));
        EXPECT_EQ(stored().href, QStringLiteral("https://example.org/"));

        // Removing the middle new row removes exactly its link.
        const QList<SiteChromeSettings::Link> before = view.model().links();
        auto* remove = find<QToolButton>(*row, "linkRemove");
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove link"));
        QWidget* viewport = view.formScrollArea()->viewport();
        // The whole remove button must lie inside the scroll area's viewport at the view's first
        // width.
        EXPECT_TRUE(viewport->rect().contains(QRect(remove->mapTo(viewport, QPoint(0, 0)), remove->size())))
            << "the remove button of a row lies outside the form at its first width";
        QTest::mouseClick(remove, Qt::LeftButton);
        settle();
        QList<SiteChromeSettings::Link> expected = before;
        expected.removeAt(start + 1);
        EXPECT_EQ(view.model().links(), expected);
        EXPECT_EQ(linkRows(view).size(), start + 2);
        ASSERT_TRUE(waitForSave(view));
        const SiteChromeSettings saved = SiteChrome::load(project);
        EXPECT_EQ(which == QLatin1String("header") ? saved.navLinks : saved.footerLinks, expected);
        // Destroys this pass's view before the next part's view is made.
        chromeViews.clear();
    }
}

TEST_F(SiteChromeViewTest, LogoSizeStepperAndTheToggle)
{
    const AppProject project = open(QStringLiteral("Corner"));
    SiteChromeView& view = showChrome(QStringLiteral("header"));
    auto* value = find<QLabel>(view, "logoSizeValue");
    auto* up = find<QToolButton>(view, "logoSizeUp");
    auto* down = find<QToolButton>(view, "logoSizeDown");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), QStringLiteral("28 px"));
    QStringList shown;
    // From 28 in steps of 4 it takes 17 clicks to reach 96, where the up button disables and the
    // loop stops; 20 is only a guard.
    for (int i = 0; i < 20 && up->isEnabled(); ++i) {
        QTest::mouseClick(up, Qt::LeftButton);
        shown << value->text();
    }
    EXPECT_EQ(shown, QStringList({"32 px", "36 px", "40 px", "44 px", "48 px", "52 px", "56 px", "60 px", "64 px",
                                  "68 px", "72 px", "76 px", "80 px", "84 px", "88 px", "92 px", "96 px"}));
    // Clicking the disabled button changes nothing.
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(value->text(), QStringLiteral("96 px"));
    int downs = 0;
    for (; downs < 30 && down->isEnabled(); ++downs)
        QTest::mouseClick(down, Qt::LeftButton);
    // From 96 down to 16 is 80 / 4 = 20 steps, after which the down button disables.
    EXPECT_EQ(downs, 20);
    EXPECT_EQ(value->text(), QStringLiteral("16 px"));
    EXPECT_FALSE(down->isEnabled());
    settle();
    ASSERT_TRUE(waitForSave(view));
    EXPECT_EQ(SiteChrome::load(project).logoSize, 16);

    // Turning the header off hides the fields and keeps their values.
    auto* toggle = find<QCheckBox>(view, "enabledToggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Show header on all pages"));
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
    settle();
    // With the header off, the fields are gone from view; the saved file still holds the brand and
    // the logo size of 16.
    EXPECT_EQ(find<QWidget>(view, "chromeFields"), nullptr);
    ASSERT_TRUE(waitForSave(view));
    const SiteChromeSettings saved = SiteChrome::load(project);
    EXPECT_FALSE(saved.headerEnabled);
    EXPECT_EQ(saved.brand, QStringLiteral("Corner"));
    EXPECT_EQ(saved.logoSize, 16);
}

TEST_F(SiteChromeViewTest, ASaveErrorShowsInRedUntilTheNextSave)
{
    const AppProject project = open(QStringLiteral("Corner"));
    SiteChromeView& view = showChrome(QStringLiteral("header"));
    ASSERT_TRUE(waitForSave(view));
    EXPECT_FALSE(view.saveErrorLabel()->isVisible());

    // Tests run as root: a file where the folder should be is what stops the write.
    const QString assets = project.path() + QStringLiteral("/assets");
    ASSERT_TRUE(QDir().rename(assets, assets + QStringLiteral(".moved")));
    {
        // The scope closes the empty file before any typing starts.
        QFile blocker(assets);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    auto* brand = find<QLineEdit>(view, "brandField");
    // The keys go in after "Corner", as the brand check below shows, giving "Corner Shop".
    typeKeys(brand, QStringLiteral(" Shop"));
    ASSERT_TRUE(waitForSave(view));
    ASSERT_TRUE(view.model().saveError().has_value());
    EXPECT_TRUE(view.saveErrorLabel()->isVisible());
    // The label shows exactly the model's message, which names the chrome file.
    EXPECT_EQ(view.saveErrorLabel()->text(), *view.model().saveError());
    EXPECT_TRUE(view.saveErrorLabel()->text().contains(QStringLiteral("site-chrome.json"))) << view.saveErrorLabel()->text().toStdString();
    EXPECT_EQ(brand->text(), QStringLiteral("Corner Shop"));
    screenshots(view, QStringLiteral("chrome-save-error"));

    ASSERT_TRUE(QFile::remove(assets));
    ASSERT_TRUE(QDir().rename(assets + QStringLiteral(".moved"), assets));
    // One more key starts a new save; its success hides the label.
    typeKeys(brand, QStringLiteral("s"));
    ASSERT_TRUE(waitForSave(view));
    EXPECT_FALSE(view.saveErrorLabel()->isVisible());
    EXPECT_EQ(SiteChrome::load(project).brand, QStringLiteral("Corner Shops"));
}

// The header and footer tabs each rewrite the whole file; a quick switch
// between them, or to another project, must not lose or misplace an edit.
TEST_F(SiteChromeViewTest, QuickSwitchesKeepEveryEditInItsOwnProject)
{
    const AppProject first = open(QStringLiteral("Corner"));
    WorkspaceView& window = showView({1280, 800});
    // Opens the header tab in the workspace window; tabContent is the view that tab now shows.
    clickTab(window, RightTab::header);
    auto* header = qobject_cast<SiteChromeView*>(window.tabContent());
    ASSERT_NE(header, nullptr);
    ASSERT_TRUE(waitForSave(*header));
    auto* brand = find<QLineEdit>(*header, "brandField");
    ASSERT_NE(brand, nullptr);
    typeKeys(brand, QStringLiteral(" Shop"));
    ASSERT_TRUE(header->model().hasPendingSave());

    // The switch comes inside the save pause. The header's edit is written before the footer
    // loads, so the footer already shows "Corner Shop".
    clickTab(window, RightTab::footer);
    auto* footer = qobject_cast<SiteChromeView*>(window.tabContent());
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->which(), QStringLiteral("footer"));
    EXPECT_EQ(SiteChrome::load(first).brand, QStringLiteral("Corner Shop"));
    EXPECT_EQ(footer->model().settings().brand, QStringLiteral("Corner Shop"));
    ASSERT_TRUE(waitForSave(*footer));  // the footer's own load-triggered save
    EXPECT_EQ(SiteChrome::load(first).brand, QStringLiteral("Corner Shop"));

    // An edit, then another project opens within the pause.
    const AppProject second = makeProject(QStringLiteral("Bakery"));
    // Refreshes the state's project list so the new project can be activated.
    state->setProjects(ProjectManager::listProjects());
    const QByteArray secondBytes = TestSupport::readFile(chromeFile(second));
    auto* text = find<QLineEdit>(*footer, "footerTextField");
    ASSERT_NE(text, nullptr);
    clearField(text);
    typeKeys(text, QStringLiteral("Open daily"));
    ASSERT_TRUE(footer->model().hasPendingSave());
    // The switch comes inside the footer's pause. The edit goes to the first project, the second
    // project's file stays unchanged, and the field shows the second project's footer text.
    activate(second);
    settle();
    EXPECT_EQ(SiteChrome::load(first).footerText, QStringLiteral("Open daily"));
    EXPECT_EQ(TestSupport::readFile(chromeFile(second)), secondBytes);
    EXPECT_EQ(find<QLineEdit>(*footer, "footerTextField")->text(), SiteChrome::load(second).footerText);
    ASSERT_TRUE(waitForSave(*footer));
    EXPECT_EQ(SiteChrome::load(first).footerText, QStringLiteral("Open daily"));
    EXPECT_EQ(SiteChrome::load(second).brand, QStringLiteral("Bakery"));
}

TEST_F(SiteChromeViewTest, LivePreviewShowsWhatTheServerRenders)
{
    const AppProject project = open(QStringLiteral("Corner"));
    addPage(project, QStringLiteral("menu"));
    // Starts the project's server with the test PHP and waits up to 60 seconds for it to report
    // its address.
    QFuture<QUrl> started = state->server().start(TestSupport::phpPath(), project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, 60000));
    ASSERT_TRUE(state->server().serverRunning());
    ASSERT_TRUE(state->server().previewURL().has_value());

    {
        SiteChromeView& view = showChrome(QStringLiteral("header"), {1180, 560});
        // With the server running, the view has a preview and hides the offline placeholder.
        ASSERT_NE(view.preview(), nullptr);
        EXPECT_FALSE(view.serverOfflinePlaceholder()->isVisible());
        QWebEnginePage* page = view.preview()->webView()->page();
        auto* brand = find<QLineEdit>(view, "brandField");
        clearField(brand);
        typeKeys(brand, QStringLiteral("Corner Shop"));
        // A second link, external, beside the Home link.
        QTest::mouseClick(find<QToolButton>(view, "addLinkButton"), Qt::LeftButton);
        settle();
        QWidget* row = linkRows(view).last();
        QTest::keyClicks(find<QLineEdit>(*row, "linkLabel"), QStringLiteral("Journal"));
        QTest::keyClick(find<QComboBox>(*row, "linkKind"), Qt::Key_Down);
        settle();
        QTest::keyClicks(find<QLineEdit>(*row, "linkHref"), QStringLiteral("https://example.org/journal"));
        settle();
        ASSERT_TRUE(waitForSave(view));
        // The page asked for after the write, not one an earlier key asked for.
        EXPECT_TRUE(WebPageTesting::waitFor(
            *page,
            QStringLiteral("location.search === '?corva_chrome=header&r=%1' && document.readyState === 'complete'"
                           " && document.body.innerText.includes('Corner Shop') && document.body.innerText.includes('Journal')")
                .arg(reloadText(view)),
            20000));
        // The external link must render with the exact href typed.
        EXPECT_TRUE(WebPageTesting::evaluate(*page, QStringLiteral("!!document.querySelector('a[href=\"https://example.org/journal\"]')"))
                        .toBool());
        WebPageTesting::grabDrawn(view, 200);
        screenshots(view, QStringLiteral("chrome-header"));
        // Destroys the header view before the footer view is made.
        chromeViews.clear();
    }
    {
        SiteChromeView& view = showChrome(QStringLiteral("footer"), {1180, 560});
        ASSERT_NE(view.preview(), nullptr);
        QWebEnginePage* page = view.preview()->webView()->page();
        auto* text = find<QLineEdit>(view, "footerTextField");
        clearField(text);
        typeKeys(text, QStringLiteral("Open daily from 7"));
        ASSERT_TRUE(waitForSave(view));
        EXPECT_TRUE(WebPageTesting::waitFor(
            *page,
            QStringLiteral("location.search === '?corva_chrome=footer&r=%1' && document.readyState === 'complete'"
                           " && document.body.innerText.includes('Open daily from 7')")
                .arg(reloadText(view)),
            20000));
        WebPageTesting::grabDrawn(view, 200);
        screenshots(view, QStringLiteral("chrome-footer"));

        // Turned off, the footer fragment is an empty body.
        QCheckBox* toggle = find<QCheckBox>(view, "enabledToggle");
        QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(6, toggle->height() / 2));
        settle();
        ASSERT_TRUE(waitForSave(view));
        // With the footer off, the page keeps only script elements and shows no text.
        EXPECT_TRUE(WebPageTesting::waitFor(
            *page, QStringLiteral("location.search === '?corva_chrome=footer&r=%1' && document.readyState === 'complete'"
                                  " && document.body.innerText.trim() === '' && [...document.body.children].every(e => e.tagName === 'SCRIPT')")
                       .arg(reloadText(view)),
            20000));
    }
}

// The header's preview wears the project's design, as the site's pages do:
// the design's header colours, font and appearance.
TEST_F(SiteChromeViewTest, HeaderPreviewWearsTheProjectsDesign)
{
    const AppProject project = open(QStringLiteral("Corner"));
    DesignSystem design = DesignSystem::loadProjectDesign(project);
    // The design is saved before the server starts, so the first page served already uses it.
    design.font = DesignSystem::FontChoice::serif;
    design.headerBackground = QStringLiteral("#123456");
    design.headerText = QStringLiteral("#FAFAFA");
    DesignSystem::saveProjectDesign(design, project);
    QFuture<QUrl> started = state->server().start(TestSupport::phpPath(), project);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.isFinished(); }, 60000));
    ASSERT_TRUE(state->server().serverRunning());

    SiteChromeView& view = showChrome(QStringLiteral("header"), {1180, 560});
    ASSERT_NE(view.preview(), nullptr);
    QWebEnginePage* page = view.preview()->webView()->page();
    // The preview may load more than once as it settles: wait until one page
    // shows the header in the design's colours and font, read in one go.
    const QString worn = QStringLiteral("(() => { const h = document.querySelector('.corva-app-header');"
                                        " if (!h || document.readyState !== 'complete') return 'no header';"
                                        " const s = getComputedStyle(h);"
                                        " return [s.backgroundColor, s.color, s.fontFamily.split(',')[0]].join('|'); })()");
    // #123456 is rgb(18, 52, 86) and #FAFAFA is rgb(250, 250, 250); the serif choice is expected
    // to put ui-serif first in the font stack.
    const QString expected = QStringLiteral("rgb(18, 52, 86)|rgb(250, 250, 250)|ui-serif");
    // On failure, prints what the script returns at that moment, such as "no header" or the actual
    // colours and font.
    ASSERT_TRUE(WebPageTesting::waitFor(*page, worn + QStringLiteral(" === '") + expected + QStringLiteral("'"), 20000))
        << WebPageTesting::evaluate(*page, worn).toString().toStdString();
    WebPageTesting::grabDrawn(view, 200);
    screenshots(view, QStringLiteral("chrome-header-design"));
}
