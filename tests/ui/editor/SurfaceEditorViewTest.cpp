// The editor frame over host-owned values: what it hands its preview pane,
// how its toolbar writes Select mode and palette visibility back, and the
// outline pane's width.
#include "OutlineHost.h"
#include "ui/common/GuiTest.h"
#include "ui/editor/SurfaceEditorView.h"

#include "surface/SurfaceCatalog.h"
#include "ui/common/SymbolIcon.h"
#include "ui/editor/SurfaceOutlineView.h"
#include "ui/editor/SurfacePaletteView.h"
#include "ui/preview/PreviewWebViewCoordinator.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace {

// Qt reads this attribute only before the application object exists, so it is set from a
// namespace-scope initializer that runs before any SetUp creates the application.
const bool sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// What a host keeps for the editor.
struct Host {
    // The default document is a bare Stack root with no children; tests that need outline rows
    // replace it with OutlineHost::fixture().
    nlohmann::json surface = {{"surface", "page"}, {"root", {{"type", "Stack"}, {"id", "page"}}}};
    QSet<QString> selected;
    std::optional<QString> hovered;
    bool selecting = false;
    bool palette = false;
    QStringList calls;

    // The bindings read and write this Host's own fields, so what the toolbar or preview writes
    // shows up in them. The callbacks append to calls in the order they are invoked. The lambdas
    // capture this, so the Host must outlive every view built from these inputs.
    SurfaceEditorView::Inputs inputs()
    {
        SurfaceEditorView::Inputs in;
        in.surface = Binding<nlohmann::json>::over(surface);
        in.selectedIds = Binding<QSet<QString>>::over(selected);
        in.hoveredNodeId = Binding<std::optional<QString>>::over(hovered);
        in.isSelecting = Binding<bool>::over(selecting);
        in.paletteVisible = Binding<bool>::over(palette);
        in.pageTitle = QStringLiteral("about");
        in.onSelectInPreview = [this](const QString& id) { calls << "select " + id; };
        in.onInlineTextEdited = [this](const QString& id, const QString& text) { calls << "text " + id + " " + text; };
        in.onNavigate = [this](const QUrl& url) { calls << "navigate " + url.toString(); };
        in.onCommit = [this] { calls << "commit"; };
        return in;
    }
};

// Reads each row's name property in row order, so comparing the result also checks the order the
// palette lists components in.
QStringList names(SurfacePaletteView* palette)
{
    QStringList result;
    for (QWidget* row : palette->rows())
        result << row->property(SurfacePaletteView::namePropertyName).toString();
    return result;
}

}  // namespace

// SetUp points resource lookups at the source tree and clears the shared catalog so it is loaded
// again from there. TearDown undoes both so later tests see neither the override nor a catalog
// cached under it.
class SurfaceEditorViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiTest::ensureApplication("test_ui_editor");
        Platform::setResourcesDirectoryOverride(TestSupport::resourcesDir());
        SurfaceCatalog::resetShared();
    }
    void TearDown() override
    {
        Platform::setResourcesDirectoryOverride({});
        SurfaceCatalog::resetShared();
    }

    // A shown, active editor window over the host.
    static std::unique_ptr<SurfaceEditorView> showEditor(Host& host, QSize size = {1100, 640})
    {
        // Heap-allocated so a test can keep a second editor open beside the first. Waiting for
        // exposure and activation lets key shortcuts and childAt reach the window.
        auto view = std::make_unique<SurfaceEditorView>(host.inputs());
        view->resize(size);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return view;
    }

    // A click where the window system would deliver it: to the topmost widget at that point.
    static void clickAt(QWidget& window, QPoint point)
    {
        // childAt returns the deepest visible child at the point, so an overlay lying over a row
        // gets the click. Clicking the row widget directly would bypass the overlay.
        QWidget* target = window.childAt(point);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, point));
    }

    // Polls for up to 3 seconds until the panel inside the overlay sits exactly at the rectangle
    // palettePanelRect gives for the main row's current size.
    static bool paletteSettled(SurfaceEditorView& view)
    {
        return QTest::qWaitFor(
            [&] {
                QWidget* panel = view.paletteOverlay() ? view.paletteOverlay()->findChild<QWidget*>("palettePanel")
                                                       : nullptr;
                return panel && panel->geometry() == SurfaceEditorView::palettePanelRect(view.mainRow()->size());
            },
            3000);
    }

    // Built by hand so the move reports the left button as held, as during a drag. sendEvent
    // delivers it synchronously, so the width can be checked right after.
    static void sendMove(QWidget* widget, QPoint global)
    {
        const QPointF local = widget->mapFromGlobal(QPointF(global));
        QMouseEvent move(QEvent::MouseMove, local, QPointF(global), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }
};

// previewConfig turns the selection into a selectedId only when exactly one id is selected: none
// or two give nullopt. Hover and Select mode pass through unchanged.
TEST_F(SurfaceEditorViewTest, PreviewGetsTheSingleSelectionAndTheCallbacks)
{
    Host host;
    host.hovered = QStringLiteral("title");
    host.selecting = true;
    struct Case {
        const char* name;
        QSet<QString> selected;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"none selected", {}, std::nullopt},
        {"one selected", {"hero"}, QStringLiteral("hero")},
        {"two selected", {"hero", "title"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.selected = c.selected;
        SurfaceEditorView::Inputs in = host.inputs();
        in.previewURL = QUrl(QStringLiteral("http://127.0.0.1:8123/about"));
        const PreviewWebView::Config config = SurfaceEditorView::previewConfig(in);
        EXPECT_EQ(config.selectedId, c.expected);
        EXPECT_EQ(config.url, in.previewURL);
        EXPECT_EQ(config.hoveredId, std::optional<QString>("title"));
        EXPECT_TRUE(config.selectionMode);
        // Without other settings the config has zoom 1.0, no selectors to verify and no
        // expectation-failure callback.
        EXPECT_EQ(config.pageZoom, 1.0);
        EXPECT_TRUE(config.verifySelectors.isEmpty());
        EXPECT_FALSE(config.onExpectationFailed);
    }
    // The callbacks are checked with a two-id selection, to show they do not depend on it.
    host.selected = {"one", "two"};
    SurfaceEditorView::Inputs in = host.inputs();
    const PreviewWebView::Config config = SurfaceEditorView::previewConfig(in);
    // Each config callback calls the matching Inputs callback, which records one formatted entry
    // in host.calls.
    config.onSelect("hero");
    config.onTextEdited("title", "Hello");
    config.onNavigate(QUrl("http://127.0.0.1:8123/contact"));
    EXPECT_EQ(host.calls, (QStringList{"select hero", "text title Hello", "navigate http://127.0.0.1:8123/contact"}));
    // A click in the preview reports; the editor leaves the selection to the host.
    EXPECT_EQ(host.selected, (QSet<QString>{"one", "two"}));
}

TEST_F(SurfaceEditorViewTest, PaletteSetAndOutlineWidth)
{
    Host host;
    SurfaceEditorView::Inputs in = host.inputs();
    // With chromeComponents unset the palette offers a default set of five types. Once it is set,
    // even to an empty set, that set is used as it is.
    EXPECT_EQ(SurfaceEditorView::paletteComponents(in), (QSet<QString>{"Stack", "Cluster", "Grid", "Text", "Card"}));
    in.chromeComponents = QSet<QString>{};
    EXPECT_EQ(SurfaceEditorView::paletteComponents(in), QSet<QString>{});
    in.chromeComponents = QSet<QString>{"Nav"};
    EXPECT_EQ(SurfaceEditorView::paletteComponents(in), QSet<QString>{"Nav"});

    // One drag from 280: each translation counts from the width at the start.
    struct Step {
        double translation;
        double width;
    };
    // Worked steps from 280: -100 would give 180 but is raised to 220; -60 gives exactly 220; +200
    // gives 480; -59.5 gives 220.5, so the width is not rounded.
    for (const Step step : {Step{-100, 220}, Step{-60, 220}, Step{0, 280}, Step{200, 480}, Step{-59.5, 220.5}})
        EXPECT_EQ(SurfaceEditorView::draggedOutlineWidth(280, step.translation), step.width) << step.translation;
}

TEST_F(SurfaceEditorViewTest, ToolbarWritesTheHostsValues)
{
    Host host;
    SurfaceEditorView view(host.inputs());
    view.resize(1100, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // 280 is the outline's starting width; the window needn't be active yet because mouse clicks
    // go straight to widgets.
    EXPECT_EQ(view.outlineWidth(), 280);
    auto* outline = view.findChild<SurfaceOutlineView*>("surfaceOutline");
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline, view.outline());
    EXPECT_EQ(outline->width(), 280);

    auto* select = view.findChild<QToolButton*>("selectButton");
    auto* components = view.findChild<QToolButton*>("componentsButton");
    ASSERT_NE(select, nullptr);
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(select->toolTip(), "Click components in the preview to select them");
    EXPECT_EQ(SymbolIcon::symbolOf(select), "cursorarrow.and.square.on.square.dashed");
    EXPECT_EQ(components->toolTip(),
              "Toggle the component library (Ctrl+Shift+L) — click to insert, or drag onto the outline");
    EXPECT_EQ(SymbolIcon::symbolOf(components), "plus.square.dashed");

    // The Select button toggles: the first click writes true into host.selecting and checks the
    // button, the second writes false.
    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_TRUE(host.selecting);
    EXPECT_TRUE(select->isChecked());
    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_FALSE(host.selecting);

    // The shortcut shows and hides the palette, like the button.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // The shortcut needs the window active, which is why activation is awaited first.
    QTest::keyClick(&view, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(host.palette);
    EXPECT_TRUE(components->isChecked());
    QTest::keyClick(&view, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(host.palette);
    // After the shortcut hid the palette, the button shows it again, so both drive the same host
    // value.
    QTest::mouseClick(components, Qt::LeftButton);
    EXPECT_TRUE(host.palette);

    // A value the host changed shows on the next inputs; the width stays.
    host.selecting = true;
    // A change made in the host reaches the view only through setInputs. The outline width is not
    // part of the inputs, so it keeps its value.
    view.setInputs(host.inputs());
    EXPECT_TRUE(select->isChecked());
    EXPECT_EQ(view.outlineWidth(), 280);
}

TEST_F(SurfaceEditorViewTest, DividerDragSetsTheOutlineWidth)
{
    Host host;
    std::unique_ptr<SurfaceEditorView> view = showEditor(host);
    QWidget* handle = view->outlineResizeHandle();
    // The handle is 9 px wide and centred on the divider at x = 280: it spans 276 to 284 across
    // the whole main row height.
    EXPECT_EQ(handle->geometry(), QRect(280 - 4, 0, 9, view->mainRow()->height()));

    // One drag from 280: every step counts from the width the drag began with.
    const QPoint start = handle->mapToGlobal(QPoint(4, 100));
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(4, 100));
    struct Step {
        int translation;
        double width;
    };
    for (const Step step : {Step{-100, 220}, Step{-60, 220}, Step{0, 280}, Step{200, 480}}) {
        SCOPED_TRACE(step.translation);
        // The vertical offset of 3 px plays no part in the width; only the horizontal translation
        // does.
        sendMove(handle, start + QPoint(step.translation, 3));
        EXPECT_EQ(view->outlineWidth(), step.width);
        // outlineWidth() changes at once, but the outline widget's size follows only after the
        // layout runs in the event loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(view->outline()->width(), int(step.width));
        // The strip stays centred over the divider it moves.
        EXPECT_EQ(handle->geometry().center().x(), int(step.width));
    }
    // Released at +200, so the width stays 480.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(start + QPoint(200, 3)));

    // The next drag starts from where the last one ended.
    const QPoint second = handle->mapToGlobal(QPoint(4, 50));
    // The second drag begins at 480, and moving -30 gives 450: the base is the width at press
    // time, not 280.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(4, 50));
    sendMove(handle, second + QPoint(-30, 0));
    EXPECT_EQ(view->outlineWidth(), 450);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(4, 50));

    // The width is the view's own: a new editor starts at 280 again.
    std::unique_ptr<SurfaceEditorView> again = showEditor(host);
    EXPECT_EQ(again->outlineWidth(), 280);
}

TEST_F(SurfaceEditorViewTest, InspectorColumnAndPalettePlace)
{
    Host host;
    std::unique_ptr<SurfaceEditorView> view = showEditor(host, {1200, 640});
    QWidget* inspector = view->inspectorPane();
    // The inspector starts at 330 and may range from 220 to 480. Non-collapsible children keep the
    // splitter from shrinking any pane to zero.
    EXPECT_EQ(inspector->width(), 330);
    EXPECT_EQ(inspector->minimumWidth(), 220);
    EXPECT_EQ(inspector->maximumWidth(), 480);
    EXPECT_FALSE(view->splitter()->childrenCollapsible());
    // A narrower editor keeps the page view at 480 while the inspector, then
    // the outline give way; the outline's own width stays what it asks for.
    struct Widths {
        int editor;
        int inspector;
        int outline;
        int page;
    };
    // Each row sums to the editor width minus 4. At 1000: 236 + 280 + 480 = 996. At 900 the
    // inspector is at its 220 floor and the outline narrows to 196. At 700 the outline is at 150
    // and the page falls below 480 to 326.
    for (const Widths w : {Widths{1000, 236, 280, 480}, Widths{900, 220, 196, 480}, Widths{700, 220, 150, 326},
                           Widths{1200, 330, 280, 586}}) {
        SCOPED_TRACE(w.editor);
        view->resize(w.editor, 640);
        QCoreApplication::processEvents();
        EXPECT_EQ(inspector->width(), w.inspector);
        EXPECT_EQ(view->outline()->width(), w.outline);
        EXPECT_EQ(view->preview()->width(), w.page);
        // The displayed outline may narrow, but the width the view asks for stays 280.
        EXPECT_EQ(view->outlineWidth(), 280);
    }

    struct Case {
        QSize row;
        QRect panel;
    };
    // Worked: x = row width - 274 (800 gives 526, 600 gives 326), y = 8, width 264. Height = row
    // height - 16, capped at 440: 600 gives 440, 448 gives 432, 300 gives 284.
    for (const Case c : {Case{{800, 600}, {526, 8, 264, 440}}, Case{{800, 448}, {526, 8, 264, 432}},
                         Case{{600, 300}, {326, 8, 264, 284}}})
        EXPECT_EQ(SurfaceEditorView::palettePanelRect(c.row), c.panel) << c.row.width() << "x" << c.row.height();
}

TEST_F(SurfaceEditorViewTest, PaletteOverlayOpensAnewAndCloses)
{
    Host host;
    host.surface = OutlineHost::fixture();
    host.selected = {"heading"};
    std::unique_ptr<SurfaceEditorView> view = showEditor(host);
    // The palette view exists only while the palette is shown.
    EXPECT_EQ(view->paletteView(), nullptr);

    QTest::keyClick(view.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(host.palette);
    ASSERT_NE(view->paletteView(), nullptr);
    ASSERT_TRUE(paletteSettled(*view));
    // The overlay covers the whole main row, so it is what receives clicks over the outline while
    // the palette is up.
    EXPECT_EQ(view->paletteOverlay()->geometry(), view->mainRow()->rect());

    // Escape with the focus in the panel closes it.
    QLineEdit* field = view->paletteView()->filterField();
    field->setFocus();
    QTest::keyClicks(field, "card");
    // A filter and an expanded section are set here so the reopened palette can be shown to start
    // empty.
    view->paletteView()->model().toggle("Foundation");
    // Escape closes the palette and drops its view at once; only the overlay stays until it fades.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(host.palette);
    EXPECT_EQ(view->paletteView(), nullptr);
    auto* components = view->findChild<QToolButton*>("componentsButton");
    EXPECT_FALSE(components->isChecked());
    // The overlay fades out, then goes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->mainRow()->findChild<QWidget*>("paletteOverlay"); }, 3000));

    // Made anew: the filter and the open sections start empty.
    QTest::mouseClick(components, Qt::LeftButton);
    ASSERT_NE(view->paletteView(), nullptr);
    EXPECT_TRUE(components->isChecked());
    // While checked, the button's text takes the palette's highlight colour.
    EXPECT_EQ(components->palette().color(QPalette::ButtonText), view->paletteView()->palette().color(QPalette::Highlight));
    EXPECT_EQ(view->paletteView()->filterField()->text(), "");
    EXPECT_TRUE(view->paletteView()->model().expandedSections().isEmpty());
    ASSERT_TRUE(paletteSettled(*view));

    // A click on an outline row only closes the palette.
    const QPoint row = view->outline()->rowStack()->mapTo(view.get(), QPoint(120, 2 * 28 + 14));
    clickAt(*view, row);
    EXPECT_FALSE(host.palette);
    // The click landed on the overlay, so the selection is still heading.
    EXPECT_EQ(host.selected, QSet<QString>{"heading"});
    // Once it is gone, the same click selects.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->mainRow()->findChild<QWidget*>("paletteOverlay"); }, 3000));
    clickAt(*view, row);
    EXPECT_EQ(host.selected, QSet<QString>{"cta"});
    // The selection is reset to heading and pushed to the view, so the insertion below goes after
    // heading.
    host.selected = {"heading"};
    view->setInputs(host.inputs());

    // A click on a type inserts after the selection, selects the new node,
    // commits, closes the palette, and the editor redraws its parts.
    view->togglePalette();
    ASSERT_TRUE(paletteSettled(*view));
    // With chromeComponents unset, the palette lists the five default types in this order.
    EXPECT_EQ(names(view->paletteView()), (QStringList{"Stack", "Cluster", "Grid", "Text", "Card"}));
    QWidget* card = view->paletteView()->row("Card");
    ASSERT_NE(card, nullptr);
    host.calls.clear();
    // One click inserts a Card with id "card" right after heading inside hero, where "?" is hero's
    // id-less Text. It selects the new node, commits exactly once and hides the palette.
    QTest::mouseClick(card, Qt::LeftButton);
    EXPECT_EQ(host.calls, QStringList{"commit"});
    EXPECT_FALSE(host.palette);
    EXPECT_EQ(host.selected, QSet<QString>{"card"});
    EXPECT_EQ(OutlineHost::childIds(host.surface, "hero"), (QStringList{"heading", "card", "cta", "?"}));
    // The event loop must run before the preview coordinator and the outline show the new
    // selection.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->preview()->coordinator()->selectedId, std::optional<QString>("card"));
    EXPECT_TRUE(view->outline()->model().isSelected("card"));

    // The chrome set is handed over as it is, even empty.
    SurfaceEditorView::Inputs in = host.inputs();
    // An empty chrome set gives a palette with no sections, and the model receives an empty
    // allowed set rather than nullopt.
    in.chromeComponents = QSet<QString>{};
    view->setInputs(in);
    view->togglePalette();
    ASSERT_NE(view->paletteView(), nullptr);
    EXPECT_TRUE(view->paletteView()->sectionHeaders().isEmpty());
    EXPECT_EQ(view->paletteView()->model().inputs().allowedComponents, QSet<QString>{});
}
