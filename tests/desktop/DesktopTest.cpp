// The application on a real X server with a window manager (see run-desktop):
// the xcb platform, not offscreen, so what is checked is what the X server
// shows. Pixels come from the root window, never from QWidget::grab(), which
// draws the widgets again and would not see a web view that stays blank.
#include "app/ShellFixture.h"

#include "app/MainWindow.h"
#include "app/MyApp.h"
#include "support/WebPageTesting.h"
#include "surface/SurfacePageOperations.h"
#include "surface/SurfacePageReaders.h"
#include "ui/common/WorkspaceState.h"
#include "ui/editor/SurfaceEditorView.h"
#include "ui/editor/SurfaceOutlineView.h"
#include "ui/editor/SurfacePaletteView.h"
#include "ui/preview/PreviewWebView.h"
#include "ui/workspace/WorkspaceView.h"

#include <QAbstractButton>
#include <QDebug>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QWebEngineView>

#include <cstdlib>

using nlohmann::json;

namespace {

// The home page: a heading, a card holding a paragraph, a button.
json homeSurface()
{
    return json::parse(R"({"surface": "index", "root": {"type": "Stack", "id": "page", "children": [
        {"type": "Text", "id": "headline", "as": "h1", "text": "Fresh bread daily"},
        {"type": "Card", "id": "intro", "title": "Our bakery", "children": [
            {"type": "Text", "id": "story", "text": "Baked since 1921."}]},
        {"type": "Button", "id": "order", "label": "Order now"}]}})");
}

// What the X server shows now, in device pixels.
QImage screenImage()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// A widget's area of the screen.
QImage shownArea(const QWidget* widget)
{
    const qreal ratio = widget->devicePixelRatioF();
    const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
    const QRect area(int(topLeft.x() * ratio), int(topLeft.y() * ratio), int(widget->width() * ratio),
                     int(widget->height() * ratio));
    return screenImage().copy(area);
}

QSet<QRgb> colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y) & 0xffffff);
    return seen;
}

bool holdsColour(const QImage& image, QColor wanted)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - wanted.red()) <= 6 && std::abs(c.green() - wanted.green()) <= 6
                && std::abs(c.blue() - wanted.blue()) <= 6)
                return true;
        }
    return false;
}

// The shown top-level windows, for a failure's message.
QString openWindows()
{
    QString list;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            list += QStringLiteral("\n  %1 %2 %3").arg(QString::fromLatin1(window->metaObject()->className()),
                                                      window->objectName(), QDebug::toString(window->frameGeometry()));
    return list;
}

QString artefact(const QString& name)
{
    const QString folder = QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/desktop-") + name + QStringLiteral(".png");
}

// Synthetic X input, as a pointer device would send it. A drag runs its own
// event loop that reads the X server's pointer, which only real input reaches.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

}  // namespace

class DesktopTest : public ShellTest {
protected:
    void SetUp() override
    {
        // Made as the application makes it, before anything else.
        if (!QCoreApplication::instance()) {
            MyApp::prepareProcess();
            static int argc = 1;
            static char name[] = "test_desktop";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run through tests/desktop/run-desktop";
        // Settings (the window's place among them) and the model folders are this test's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        ShellTest::SetUp();
    }

    void TearDown() override
    {
        ShellTest::TearDown();
        qputenv("XDG_DATA_HOME", savedDataHome);
    }

    // The system model is there when its folder holds config.json; the chat panel shows then.
    void provideSystemModel() { dataHome.write(QStringLiteral("Varnelith/SystemModel/config.json"), "{}\n"); }

    // The application's first window over one project whose home page is the fixture.
    MainWindow* launchWithProject()
    {
        project = makeProject(QStringLiteral("Bakery"));
        SurfacePage::save(homeSurface(), project, QStringLiteral("index"));
        app->launch();
        if (app->mainWindows().size() != 1)
            return nullptr;
        MainWindow* window = app->mainWindows().first();
        if (!QTest::qWaitForWindowExposed(window) || !phpChecked() || !serverRunning())
            return nullptr;
        workspace = window->findChild<WorkspaceView*>();
        return workspace ? window : nullptr;
    }

    // Waits until the window manager has put the frame around the window.
    static bool framed(QWidget* window)
    {
        return QTest::qWaitFor([&] { return window->frameGeometry() != window->geometry(); }, 10000);
    }

    // A click on a tab's segment where the X server shows it.
    void chooseTab(RightTab tab)
    {
        QAbstractButton* segment = workspace->tabButton(tab);
        const QPoint centre = segment->mapToGlobal(segment->rect().center());
        // What reached the application, for a failure's message.
        struct Counter : QObject {
            QStringList seen;
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)
                    seen << QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(':') + QString::number(e->type());
                return false;
            }
        } counter;
        qApp->installEventFilter(&counter);
        auto removeCounter = qScopeGuard([&] { qApp->removeEventFilter(&counter); });
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                             QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->workspaceState().rightTab() == tab; }, 10000))
            << "clicked at " << centre.x() << "," << centre.y() << " in "
            << qPrintable(QDebug::toString(segment->window()->frameGeometry()))
            << (screenImage().save(artefact(QStringLiteral("missed-click"))) ? " (desktop-missed-click.png)" : "")
            << qPrintable(openWindows()) << "\n  pointer events seen: " << qPrintable(counter.seen.join(QLatin1Char(' ')));
    }

    // The shown web view of the current tab, once its page has the fixture's heading.
    PreviewWebView* shownPreview()
    {
        PreviewWebView* shown = nullptr;
        const bool found = QTest::qWaitFor(
            [&] {
                for (PreviewWebView* view : workspace->findChildren<PreviewWebView*>())
                    if (view->isVisible())
                        shown = view;
                return shown != nullptr;
            },
            30000);
        if (!found)
            return nullptr;
        return shown;
    }

    // Whether the X server shows the page in the view within a generous limit:
    // many colours in its area and the heading's own colour among them.
    ::testing::AssertionResult showsPage(PreviewWebView* view, const char* heading, const QString& name)
    {
        QWebEnginePage& page = *view->webView()->page();
        const QString find = QStringLiteral("document.querySelector('%1')").arg(QLatin1String(heading));
        if (!WebPageTesting::waitFor(page, QStringLiteral("!!%1 && document.readyState === 'complete'").arg(find), 60000))
            return ::testing::AssertionFailure() << "the page never loaded " << heading;
        // The colour of the first text inside: a heading's, or the header's brand.
        const QString textColour = QStringLiteral(
            "(() => { const w = document.createTreeWalker(%1, NodeFilter.SHOW_TEXT); let n;"
            " while ((n = w.nextNode())) if (n.textContent.trim()) return getComputedStyle(n.parentElement).color;"
            " return ''; })()");
        const QStringList rgb = WebPageTesting::evaluate(page, textColour.arg(find))
                                    .toString()
                                    .remove(QRegularExpression(QStringLiteral("[^0-9,]")))
                                    .split(QLatin1Char(','));
        if (rgb.size() < 3)
            return ::testing::AssertionFailure() << "no heading colour";
        const QColor headingColour(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt());
        QImage area;
        qsizetype count = 0;
        bool hasHeading = false;
        const bool shown = QTest::qWaitFor(
            [&] {
                area = shownArea(view);
                count = colours(area).size();
                hasHeading = holdsColour(area, headingColour);
                return count > 24 && hasHeading;
            },
            20000);
        screenImage().save(artefact(name));
        if (shown)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the X server shows " << count << " colours in the page area, heading colour "
                                             << qPrintable(headingColour.name()) << (hasHeading ? " present" : " absent");
    }

    TestSupport::TempDir settings;
    TestSupport::TempDir dataHome;
    QByteArray savedDataHome;
    // A press, a few moves and a release, as a pointer device sends them.
    // The drag's own loop runs inside this process: the input comes from beside it.
    static void dragWithPointer(QPoint from, QPoint to)
    {
        const QString path = QStringLiteral("mousemove %1 %2 sleep 0.3 mousedown 1 sleep 0.3 mousemove %3 %4 sleep 0.3 "
                                            "mousemove %5 %6 sleep 0.3 mousemove %7 %8 sleep 0.3 mousemove %9 %10 sleep 0.5 "
                                            "mouseup 1")
                                 .arg(from.x()).arg(from.y())
                                 .arg(from.x() - 20).arg(from.y() + 5)
                                 .arg((from.x() + to.x()) / 2).arg((from.y() + to.y()) / 2)
                                 .arg(to.x() + 4).arg(to.y())
                                 .arg(to.x()).arg(to.y());
        QProcess input;
        input.start(QStringLiteral("xdotool"), path.split(QLatin1Char(' ')));
        ASSERT_TRUE(QTest::qWaitFor([&] { return input.state() == QProcess::NotRunning; }, 30000));
        EXPECT_EQ(input.exitCode(), 0);
    }

    // The first window on the Editor tab with the palette open; the palette's
    // Card row, where the X server shows it (null when any step failed).
    QPoint openPaletteAtCard(SurfaceEditorView*& editor)
    {
        MainWindow* window = launchWithProject();
        if (!window || !framed(window))
            return {};
        chooseTab(RightTab::editor);
        editor = workspace->findChild<SurfaceEditorView*>();
        PreviewWebView* page = editor ? shownPreview() : nullptr;
        if (!page || !WebPageTesting::waitFor(*page->webView()->page(),
                                              QStringLiteral("!!document.querySelector('[data-corva-id=\"story\"]')"),
                                              60000))
            return {};
        QTest::mouseClick(editor->findChild<QAbstractButton*>(QStringLiteral("componentsButton")), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return editor->paletteView() != nullptr; }, 5000))
            return {};
        QWidget* card = editor->paletteView()->row(QStringLiteral("Card"));
        // The panel has finished its entrance once its fading effect is gone.
        if (!card || !QTest::qWaitFor([&] { return !editor->paletteOverlay()->graphicsEffect(); }, 5000))
            return {};
        return card->mapToGlobal(card->rect().center());
    }

    // The home page's surface once its file differs from `before`.
    std::optional<json> surfaceOnceChanged(const QByteArray& before) const
    {
        if (!QTest::qWaitFor([&] { return pageBytes(project, QStringLiteral("index")) != before; }, 20000))
            return std::nullopt;
        return SurfacePage::readSurface(project, QStringLiteral("index"));
    }

    AppProject project;
    WorkspaceView* workspace = nullptr;
};

TEST_F(DesktopTest, PreviewPaintsAndTheWindowKeepsItsIdAndPlace)
{
    MainWindow* window = launchWithProject();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(framed(window));
    // Where the user put it.
    window->move(60, 40);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->frameGeometry().topLeft() == QPoint(60, 40); }, 10000))
        << qPrintable(QDebug::toString(window->frameGeometry()));
    const WId id = window->winId();

    chooseTab(RightTab::preview);
    PreviewWebView* preview = shownPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(showsPage(preview, "h1", QStringLiteral("preview")));
    EXPECT_EQ(window->winId(), id);
    EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(60, 40));
}

TEST_F(DesktopTest, PreviewPaintsInANewWindowToo)
{
    ASSERT_NE(launchWithProject(), nullptr);
    MainWindow* second = app->openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    ASSERT_TRUE(framed(second));
    // The click below must land on this window, not on the first one it
    // overlaps: the window manager may still be stacking it.
    second->raise();
    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second));
    workspace = second->findChild<WorkspaceView*>();
    ASSERT_NE(workspace, nullptr);
    const WId id = second->winId();

    chooseTab(RightTab::preview);
    PreviewWebView* preview = shownPreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(showsPage(preview, "h1", QStringLiteral("preview-second-window")));
    EXPECT_EQ(second->winId(), id);
}

TEST_F(DesktopTest, EditorAndHeaderPreviewsPaint)
{
    MainWindow* window = launchWithProject();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(framed(window));

    chooseTab(RightTab::editor);
    PreviewWebView* pageView = shownPreview();
    ASSERT_NE(pageView, nullptr);
    EXPECT_TRUE(showsPage(pageView, "h1", QStringLiteral("editor")));

    chooseTab(RightTab::header);
    PreviewWebView* header = shownPreview();
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(showsPage(header, "[data-corva-id=\"site-header\"]", QStringLiteral("header")));
}

TEST_F(DesktopTest, APaletteDragOntoAnOutlineRowInsertsTheComponent)
{
    SurfaceEditorView* editor = nullptr;
    const QPoint from = openPaletteAtCard(editor);
    ASSERT_FALSE(from.isNull());
    const QByteArray before = pageBytes(project, QStringLiteral("index"));

    // From the palette's Card row to just below the top of the "story" row.
    const std::vector<SurfaceOutlineModel::VisibleRow> rows = editor->outline()->model().visibleRows();
    const auto story = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.id == "story"; });
    ASSERT_NE(story, rows.end());
    const QRect storyRow = SurfaceOutlineView::rowRect(int(story - rows.begin()), editor->outline()->width());
    const QPoint to = editor->outline()->rowStack()->mapToGlobal(QPoint(storyRow.center().x(), storyRow.top() + 3));
    dragWithPointer(from, to);

    const std::optional<json> surface = surfaceOnceChanged(before);
    ASSERT_TRUE(surface.has_value()) << "the page file never changed";
    const json intro = (*surface)["root"]["children"][1];
    ASSERT_EQ(intro.value("id", ""), "intro");
    ASSERT_EQ(intro["children"].size(), 2u);
    EXPECT_EQ(intro["children"][0].value("type", ""), "Card");
    EXPECT_EQ(intro["children"][1].value("id", ""), "story");
    screenImage().save(artefact(QStringLiteral("palette-drop")));
}

TEST_F(DesktopTest, TheWholeFrameFitsTheScreen)
{
    MainWindow* first = launchWithProject();
    ASSERT_NE(first, nullptr);
    MainWindow* second = app->openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (MainWindow* window : {first, second}) {
        ASSERT_TRUE(framed(window));
        EXPECT_TRUE(available.contains(window->frameGeometry()))
            << qPrintable(QDebug::toString(window->frameGeometry())) << " on "
            << qPrintable(QDebug::toString(available));
    }
    screenImage().save(artefact(QStringLiteral("frame-") + QString::number(available.width()) + QLatin1Char('x')
                                + QString::number(available.height())));
}

TEST_F(DesktopTest, ThePageViewKeepsItsWidthBesideTheChat)
{
    provideSystemModel();
    MainWindow* window = launchWithProject();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(framed(window));
    chooseTab(RightTab::editor);
    auto* editor = workspace->findChild<SurfaceEditorView*>();
    ASSERT_NE(editor, nullptr);
    PreviewWebView* pageView = shownPreview();
    ASSERT_NE(pageView, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->chatPanel()->isVisible(); }, 10000));
    EXPECT_GE(editor->preview()->width(), SurfaceEditorView::pageViewPreferredWidth)
        << "window " << window->width() << ", chat " << workspace->chatPanel()->width() << ", outline "
        << editor->outline()->width() << ", inspector " << editor->inspectorPane()->width();
    // The picture shows the page painted beside the chat, not the view before its first frame.
    EXPECT_TRUE(showsPage(pageView, "h1", QStringLiteral("editor-with-chat-") + QString::number(window->screen()->size().width())));
}

TEST_F(DesktopTest, TheNextWindowOpensWhereTheLastOneClosed)
{
    MainWindow* window = launchWithProject();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(framed(window));
    window->resize(1100, 700);
    window->move(170, 60);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->frameGeometry().topLeft() == QPoint(170, 60) && window->size() == QSize(1100, 700); },
        10000));
    QPointer<MainWindow> gone = window;
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 10000));

    MainWindow* next = app->openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(next));
    ASSERT_TRUE(framed(next));
    EXPECT_TRUE(QTest::qWaitFor([&] { return next->frameGeometry().topLeft() == QPoint(170, 60); }, 10000))
        << qPrintable(QDebug::toString(next->frameGeometry()));
    EXPECT_EQ(next->size(), QSize(1100, 700));
}

TEST_F(DesktopTest, APaletteDragOntoThePageInsertsTheComponentWhereItIsReleased)
{
    SurfaceEditorView* editor = nullptr;
    const QPoint from = openPaletteAtCard(editor);
    ASSERT_FALSE(from.isNull());
    const QByteArray before = pageBytes(project, QStringLiteral("index"));

    // The lower part of the headline, left of the panel: the card goes after it.
    QWebEngineView* web = editor->preview()->webView();
    const QVariantList box =
        WebPageTesting::evaluate(*web->page(), QStringLiteral("(() => { const r = document.querySelector("
                                                              "'[data-corva-id=\"headline\"]').getBoundingClientRect();"
                                                              " return [r.left + 20, r.bottom - 4]; })()"))
            .toList();
    ASSERT_EQ(box.size(), 2);
    const QPoint to = web->mapToGlobal(QPointF(box[0].toDouble(), box[1].toDouble()) * web->zoomFactor()).toPoint();
    dragWithPointer(from, to);

    const std::optional<json> surface = surfaceOnceChanged(before);
    ASSERT_TRUE(surface.has_value()) << "the page file never changed";
    const json& children = (*surface)["root"]["children"];
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0].value("id", ""), "headline");
    EXPECT_EQ(children[1].value("type", ""), "Card");
    EXPECT_EQ(children[2].value("id", ""), "intro");
    screenImage().save(artefact(QStringLiteral("palette-drop-page")));
}
