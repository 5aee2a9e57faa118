// The editor frame over host-owned values: what it hands its preview pane,
// how its toolbar writes Select mode and palette visibility back, and the
// outline pane's width.
#include "ui/common/GuiTest.h"
#include "ui/editor/SurfaceEditorView.h"

#include "ui/common/SymbolIcon.h"
#include "ui/editor/SurfaceOutlineView.h"

#include <QTest>
#include <QToolButton>

namespace {

const bool sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

// What a host keeps for the editor.
struct Host {
    nlohmann::json surface = {{"surface", "page"}, {"root", {{"type", "Stack"}, {"id", "page"}}}};
    QSet<QString> selected;
    std::optional<QString> hovered;
    bool selecting = false;
    bool palette = false;
    QStringList calls;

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
        return in;
    }
};

}  // namespace

class SurfaceEditorViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiTest::ensureApplication("test_ui_editor");
        Platform::setResourcesDirectoryOverride(TestSupport::resourcesDir());
    }
    void TearDown() override { Platform::setResourcesDirectoryOverride({}); }
};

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
        EXPECT_EQ(config.pageZoom, 1.0);
        EXPECT_TRUE(config.verifySelectors.isEmpty());
        EXPECT_FALSE(config.onExpectationFailed);
    }
    host.selected = {"one", "two"};
    SurfaceEditorView::Inputs in = host.inputs();
    const PreviewWebView::Config config = SurfaceEditorView::previewConfig(in);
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
    for (const Step step : {Step{-100, 220}, Step{-60, 220}, Step{0, 280}, Step{200, 480}, Step{-59.5, 220.5}})
        EXPECT_EQ(SurfaceEditorView::draggedOutlineWidth(280, step.translation), step.width) << step.translation;
}

TEST_F(SurfaceEditorViewTest, ToolbarWritesTheHostsValues)
{
    Host host;
    SurfaceEditorView view(host.inputs());
    view.resize(900, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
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
              "Toggle the component library (⇧⌘L) — click to insert, or drag onto the outline");
    EXPECT_EQ(SymbolIcon::symbolOf(components), "plus.square.dashed");

    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_TRUE(host.selecting);
    EXPECT_TRUE(select->isChecked());
    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_FALSE(host.selecting);

    // The shortcut shows and hides the palette, like the button.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(host.palette);
    EXPECT_TRUE(components->isChecked());
    QTest::keyClick(&view, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(host.palette);
    QTest::mouseClick(components, Qt::LeftButton);
    EXPECT_TRUE(host.palette);

    // A value the host changed shows on the next inputs; the width stays.
    host.selecting = true;
    view.setInputs(host.inputs());
    EXPECT_TRUE(select->isChecked());
    EXPECT_EQ(view.outlineWidth(), 280);
}
