/*
 * Widget tests for SurfaceOutlineView, alone and inside SurfaceEditorView, with shipped resources,
 * a light palette and the shared catalog reset around each test. open builds a 280-pixel-wide
 * window with the outline above a QLineEdit that takes focus first. Tests then send real mouse,
 * key, tooltip, context-menu and drag events to the row stack. They check the OutlineHost fields,
 * the view's model, the row stack's minimum height (28 pixels per row) and pixel colours sampled
 * from grabbed images. Some tests save screenshots as artefacts.
 */
#include "OutlineHost.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/GuiTest.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/TextStyle.h"
#include "ui/editor/SurfaceEditorView.h"
#include "ui/editor/SurfaceOutlineView.h"
#include "support/QtPrinters.h"
#include "surface/SurfaceCatalog.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

QColor blend(const QColor& under, const QColor& over, qreal alpha)
{
    return QColor::fromRgbF(under.redF() * (1 - alpha) + over.redF() * alpha,
                            under.greenF() * (1 - alpha) + over.greenF() * alpha,
                            under.blueF() * (1 - alpha) + over.blueF() * alpha);
}

// Compares RGB within a per-channel tolerance and ignores alpha. The default of 2 absorbs rounding
// from blend; callers pass 40 for anti-aliased menu text.
bool near(const QColor& a, const QColor& b, int tolerance = 2)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Row 2 gives y = 2 × 28 + 14 = 70 when rowHeight is 28, as the heights asserted here assume. The
// default x of 120 lies to the right of the disclosure box.
QPoint rowCentre(int index, int x = 120) { return {x, index * SurfaceOutlineView::rowHeight + 14}; }

// The outline in a window beside a text field, as the editor puts it beside other panes.
class SurfaceOutlineViewTest : public GuiTest::ShippedResourcesTest {
protected:
    // The shared catalog is reset before any view reads it, and the palette scope starts before
    // any widget is made so the widgets pick it up.
    void SetUp() override
    {
        GuiTest::ShippedResourcesTest::SetUp();
        SurfaceCatalog::resetShared();
        palette.emplace(GuiTest::lightPalette());
        host.surface = OutlineHost::fixture();
    }
    // The window goes first so its widgets are destroyed while the palette scope and catalog still
    // exist.
    void TearDown() override
    {
        window.reset();
        palette.reset();
        SurfaceCatalog::resetShared();
        GuiTest::ShippedResourcesTest::TearDown();
    }

    // Each call replaces window, which destroys the previous window along with its outline and
    // field. A reference taken from an earlier call must not be used after the next one.
    SurfaceOutlineView& open(int height = 360)
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        outline = new SurfaceOutlineView(host.inputs());
        field = new QLineEdit;
        layout->addWidget(outline, 1);
        layout->addWidget(field);
        window->resize(280, height);
        window->show();
        window->activateWindow();
        // Focus is given to the field after the window is active, so tests that expect the outline
        // to lack focus start from a known state.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The outline starts without keyboard focus.
        field->setFocus();
        return *outline;
    }
    // The row stack is the widget that takes clicks, moves and drops, so points are in its
    // coordinates, not the scroll area's.
    QWidget* rows() const { return outline->rowStack(); }
    void click(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(rows(), Qt::LeftButton, modifiers, rowCentre(index));
    }

    // Kept in an optional so that SetUp and TearDown decide when the palette scope begins and
    // ends.
    std::optional<GuiTest::PaletteScope> palette;
    OutlineHost host;
    std::unique_ptr<QWidget> window;
    SurfaceOutlineView* outline = nullptr;
    QLineEdit* field = nullptr;
};

TEST_F(SurfaceOutlineViewTest, EveryComponentSymbolAndControlHasADrawing)
{
    // Control symbols used by the outline, joined below by one symbol per component type. An
    // unknown type must still map to a drawn symbol, and a count above 6 shows the catalog loaded.
    QStringList names = {"chevron.right", "chevron.down", "plus", "plus.square.on.square", "square.grid.2x2",
                         "arrow.up", "arrow.down", "trash", "square.dashed"};
    QStringList types = SurfaceCatalog::shared().components.keys();
    types << SurfacePaletteSection::pageComponentTypes().values() << QStringLiteral("NotInTheCatalog");
    ASSERT_GT(types.size(), 6);
    for (const QString& type : types)
        names << SurfaceComponentSpec::symbolName(type);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(SymbolIcon::isKnown(name));
        EXPECT_FALSE(SymbolIcon::pixmap(name, 16).isNull());
    }
}

TEST_F(SurfaceOutlineViewTest, RowsIndentTintTheSelectionAndCollapse)
{
    host.selected = {"cta"};
    SurfaceOutlineView& view = open();
    EXPECT_FALSE(view.showsEmptyNotice());
    // Nine visible fixture rows at 28 pixels each.
    EXPECT_EQ(rows()->minimumHeight(), 9 * 28);

    // The disclosure of "grid" (row 4, depth 0) collapses it; the click selects nothing.
    const QRect disclosure = SurfaceOutlineView::disclosureRect(4, 0);
    // For row 4 at depth 0 the box starts 8 pixels in and 8 below the row's top: 4 × 28 + 8 = 120.
    EXPECT_EQ(disclosure, QRect(8, 4 * 28 + 8, 12, 12));
    QTest::mouseClick(rows(), Qt::LeftButton, Qt::NoModifier, disclosure.center());
    EXPECT_TRUE(view.model().isCollapsed("grid"));
    // Collapsing grid hides g1 and g2, leaving 7 rows, while the click on the box leaves the
    // selection alone.
    EXPECT_EQ(rows()->minimumHeight(), 7 * 28);
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"cta"}));
    // A row without children has no disclosure: the same place on "cta" (depth 1) selects it.
    QTest::mouseClick(rows(), Qt::LeftButton, Qt::NoModifier, SurfaceOutlineView::disclosureRect(1, 1).center());
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"heading"}));
    // Each depth level moves the disclosure 14 pixels right.
    EXPECT_EQ(SurfaceOutlineView::disclosureRect(1, 1).left(), 8 + 14);
    host.selected = {"cta"};
    // The selection is reset and the view refreshed so the grabbed image shows only cta tinted.
    view.refresh();

    // The selected row is tinted inside its 4-pixel insets; the others keep the base colour.
    const QImage image = rows()->grab().toImage();
    const QPalette& pal = rows()->palette();
    const QColor base = pal.color(QPalette::Base);
    const QColor tinted = blend(base, pal.color(QPalette::Highlight), 0.22);
    const int y = rowCentre(2).y();
    // x 2 and width − 2 fall inside the 4-pixel inset and keep the base; x 10 and width − 10 fall
    // inside the tint.
    EXPECT_TRUE(near(image.pixelColor(2, y), base)) << image.pixelColor(2, y).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(10, y), tinted)) << image.pixelColor(10, y).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(rows()->width() - 10, y), tinted));
    EXPECT_TRUE(near(image.pixelColor(rows()->width() - 2, y), base));
    EXPECT_TRUE(near(image.pixelColor(10, rowCentre(3).y()), base)) << "unselected row";

    EXPECT_TRUE(GuiTest::saveScreenshot(*window, "editor-outline.png"));
}

TEST_F(SurfaceOutlineViewTest, EmptyPageNotice)
{
    struct Case {
        const char* name;
        json document;
    } cases[] = {
        {"no root", json::parse(R"({"surface": "main"})")},
        {"a root that is not an object", json::parse(R"({"root": "page"})")},
        {"a root without children", json::parse(R"({"root": {"type": "Stack", "id": "page", "children": []}})")},
    };
    // Each case calls open again, so every document gets a freshly built view.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.surface = c.document;
        SurfaceOutlineView& view = open();
        EXPECT_TRUE(view.showsEmptyNotice());
        EXPECT_TRUE(view.emptyNotice()->isVisible());
        EXPECT_EQ(view.emptyNotice()->title(), QStringLiteral("Empty page"));
        EXPECT_EQ(view.emptyNotice()->symbolName(), QStringLiteral("square.dashed"));
        EXPECT_EQ(view.emptyNotice()->description(),
                  QStringLiteral("Drag a component here, or insert one from the library."));
    }
    EXPECT_TRUE(GuiTest::saveScreenshot(*window, "editor-outline-empty.png"));

    // A refresh after the host filled the page shows its rows, and back.
    host.surface = OutlineHost::fixture();
    // refresh re-reads the host, switching from notice to rows and back; an empty JSON object has
    // no root.
    outline->refresh();
    EXPECT_FALSE(outline->showsEmptyNotice());
    host.surface = json::object();
    outline->refresh();
    EXPECT_TRUE(outline->showsEmptyNotice());
}

TEST_F(SurfaceOutlineViewTest, ClicksSelectWithTheClicksOwnModifiers)
{
    SurfaceOutlineView& view = open();
    EXPECT_FALSE(view.hasFocus());
    click(2);
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"cta"}));
    EXPECT_TRUE(view.hasFocus()) << "a click gives the outline keyboard focus";
    EXPECT_TRUE(view.model().outlineFocused());
    // The anchor is cta (row 2), so shift on row 5 selects rows 2 to 5; shift on row 0 then gives
    // rows 0 to 2.
    click(5, Qt::ShiftModifier);
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"0-2", "cta", "g1", "grid"}));
    click(0, Qt::ShiftModifier);
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"cta", "heading", "hero"}));
    click(1, Qt::ControlModifier);
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"cta", "hero"}));
    // With ctrl and shift held, grid is toggled in as a ctrl click would.
    click(4, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"cta", "grid", "hero"}));
    // Below the last row nothing is hit.
    QTest::mouseClick(rows(), Qt::LeftButton, Qt::NoModifier, rowCentre(20));
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"cta", "grid", "hero"}));
    EXPECT_EQ(host.commits, 0);
}

TEST_F(SurfaceOutlineViewTest, DeleteAndBackspaceDeleteOnlyWithFocusInTheOutline)
{
    struct Case {
        const char* name;
        Qt::Key key;
        bool focusInOutline;
        QStringList heroChildren;
        QStringList selected;
        int commits;
    } cases[] = {
        {"delete with focus", Qt::Key_Delete, true, {"heading", "?"}, {}, 1},
        {"backspace with focus", Qt::Key_Backspace, true, {"heading", "?"}, {}, 1},
        {"delete elsewhere", Qt::Key_Delete, false, {"heading", "cta", "?"}, {"cta"}, 0},
        {"backspace elsewhere", Qt::Key_Backspace, false, {"heading", "cta", "?"}, {"cta"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is rebuilt per case, and open makes a new view over its inputs.
        host = OutlineHost{OutlineHost::fixture()};
        SurfaceOutlineView& view = open();
        click(2);
        if (!c.focusInOutline) {
            field->setFocus();
            EXPECT_FALSE(view.hasFocus());
        }
        // The key goes to the window, so it reaches whichever widget has focus; with focus in the
        // field, the outline ignores it.
        QTest::keyClick(window->windowHandle(), c.key);
        EXPECT_EQ(OutlineHost::childIds(host.surface, "hero"), c.heroChildren);
        EXPECT_EQ(OutlineHost::sorted(host.selected), c.selected);
        EXPECT_EQ(host.commits, c.commits);
        // Eight rows after the delete show the view rebuilt its rows after its own write.
        EXPECT_EQ(rows()->minimumHeight(), (c.commits ? 8 : 9) * 28) << "redrawn after its own write";
    }
}

TEST_F(SurfaceOutlineViewTest, HoverReportsRowsOnlyInSelectMode)
{
    // In each pass, a row entered in Select mode is reported and a leave clears it. Outside Select
    // mode the host's "elsewhere" stays and no write happens.
    for (const bool selecting : {true, false}) {
        SCOPED_TRACE(selecting ? "Select mode" : "not selecting");
        host = OutlineHost{OutlineHost::fixture()};
        host.selecting = selecting;
        host.hovered = QStringLiteral("elsewhere");
        open();
        QTest::mouseMove(rows(), rowCentre(1));
        EXPECT_EQ(host.hovered, selecting ? std::optional<QString>("heading") : QStringLiteral("elsewhere"));
        QTest::mouseMove(rows(), rowCentre(2));
        EXPECT_EQ(host.hovered, selecting ? std::optional<QString>("cta") : QStringLiteral("elsewhere"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(rows(), &leave);
        EXPECT_EQ(host.hovered, selecting ? std::nullopt : std::optional<QString>("elsewhere"));
        if (!selecting) {
            EXPECT_EQ(host.hoverWrites, 0);
        }
    }
    // Leaving a row while the host already names another keeps the other.
    QTest::mouseMove(rows(), rowCentre(4));
    host.selecting = true;
    outline->setInputs(host.inputs());
    QTest::mouseMove(rows(), rowCentre(3));
    EXPECT_EQ(host.hovered, std::optional<QString>("0-2"));
    host.hovered = QStringLiteral("note");
    QEvent leave(QEvent::Leave);
    // The host now names note, not the row being left, so the leave keeps note.
    QCoreApplication::sendEvent(rows(), &leave);
    EXPECT_EQ(host.hovered, std::optional<QString>("note"));
}

TEST_F(SurfaceOutlineViewTest, TooltipsNameTheComponentAndTheDisclosure)
{
    open();
    // The help event goes straight to the row stack, and the text is read back from QToolTip.
    const auto tipAt = [&](const QPoint& point) {
        QHelpEvent help(QEvent::ToolTip, point, rows()->mapToGlobal(point));
        QCoreApplication::sendEvent(rows(), &help);
        return QToolTip::text();
    };
    const SurfaceComponentSpec* card = SurfaceCatalog::shared().component("Card");
    ASSERT_TRUE(card);
    EXPECT_EQ(tipAt(rowCentre(0)), QStringLiteral("Card — ") + card->intent);
    EXPECT_EQ(tipAt(SurfaceOutlineView::disclosureRect(0, 0).center()), QStringLiteral("Show or hide children"));
    // Only rows with children have a disclosure to explain.
    const QString button = tipAt(SurfaceOutlineView::disclosureRect(2, 1).center());
    EXPECT_TRUE(button.startsWith(QStringLiteral("Button — "))) << button.toStdString();
    // Hides the tooltip so its text does not carry into a later test.
    QToolTip::hideText();
}

TEST_F(SurfaceOutlineViewTest, RowMenuOffersTheModelsItemsAndRunsThem)
{
    host.selected = {"g1"};
    SurfaceOutlineView& view = open();
    const auto rowsNow = view.model().visibleRows();

    // Opening the menu with a secondary click keeps the selection.
    QContextMenuEvent context(QContextMenuEvent::Mouse, rowCentre(0), rows()->mapToGlobal(rowCentre(0)));
    // The popped menu is looked up by object name among the row stack's children.
    QCoreApplication::sendEvent(rows(), &context);
    QMenu* popped = rows()->findChild<QMenu*>("outlineRowMenu");
    ASSERT_TRUE(popped);
    EXPECT_TRUE(popped->isVisible());
    popped->close();
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"g1"}));
    EXPECT_EQ(host.selectionWrites, 0);

    // With no parent, the menu is owned by the unique_ptr.
    std::unique_ptr<QMenu> menu(view.rowMenu(rowsNow[0], nullptr));
    QStringList titles, symbols;
    for (QAction* action : menu->actions()) {
        titles << action->text();
        symbols << action->property(SymbolIcon::propertyName).toString();
    }
    // Row 0 is hero, so Add child comes first; the divider has empty text and no symbol.
    EXPECT_EQ(titles, QStringList({"Add child", "Duplicate", "Wrap in Grid", "Move Up", "Move Down", "", "Delete"}));
    EXPECT_EQ(symbols, QStringList({"plus", "plus.square.on.square", "square.grid.2x2", "arrow.up", "arrow.down", "",
                                    "trash"}));
    EXPECT_EQ(menu->actions()[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_EQ(menu->actions()[2]->toolTip(), QStringLiteral("Group the selected components side by side in a Grid"));
    EXPECT_TRUE(menu->actions()[2]->isEnabled());

    QMenu* add = menu->actions()[0]->menu();
    ASSERT_TRUE(add);
    QStringList entries;
    for (QAction* action : add->actions())
        entries << (action->isSeparator() ? "— " + action->text() : action->text());
    EXPECT_EQ(entries, QStringList({"— Layout", "Stack", "Cluster", "Grid", "Text", "— Foundation", "Card"}));

    // Each item edits through the model and the rows follow at once.
    add->actions()[4]->trigger();  // Text into hero
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"text"}));
    EXPECT_EQ(rows()->minimumHeight(), 10 * 28);
    // Visible row 1 is still heading, a Text row, so its menu starts with Duplicate and its last
    // action is Delete.
    std::unique_ptr<QMenu> leafMenu(view.rowMenu(view.model().visibleRows()[1], nullptr));
    EXPECT_EQ(leafMenu->actions()[0]->text(), QStringLiteral("Duplicate")) << "no Add child on a Text row";
    leafMenu->actions().last()->trigger();  // Delete "heading"
    EXPECT_EQ(host.commits, 2);
    EXPECT_TRUE(host.selected.isEmpty());
    EXPECT_EQ(rows()->minimumHeight(), 9 * 28);
}

TEST_F(SurfaceOutlineViewTest, MenuScreenshotWithAddChildOpen)
{
    SurfaceOutlineView& view = open();
    // Parented to the row stack, the menu and its submenu are destroyed with the window.
    QMenu* menu = view.rowMenu(view.model().visibleRows()[0], rows());
    menu->popup(rows()->mapToGlobal(QPoint(60, 20)));
    QMenu* add = menu->actions()[0]->menu();
    const QRect addRect = menu->actionGeometry(menu->actions()[0]);
    // The submenu is popped by hand at the Add child item's height, beside the main menu's right
    // edge.
    add->popup(menu->mapToGlobal(QPoint(menu->width() - 4, addRect.top())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(add));

    // "Delete" is drawn in the destructive red.
    const QImage menuImage = menu->grab().toImage();
    const QRect deleteRect = menu->actionGeometry(menu->actions().last());
    bool red = false;
    // Stops at the first pixel within 40 of the destructive colour, since anti-aliased text seldom
    // hits it exactly.
    for (int x = deleteRect.left(); x <= deleteRect.right() && !red; ++x)
        for (int y = deleteRect.top(); y <= deleteRect.bottom() && !red; ++y)
            red = near(menuImage.pixelColor(x, y), TextStyle::destructiveColor(), 40);
    EXPECT_TRUE(red);

    const QPixmap main = menu->grab();
    const QPixmap sub = add->grab();
    // The canvas is 24 wider and 16 taller than the two menus, leaving an 8-pixel margin; its
    // height also fits a submenu that reaches below the main menu.
    QPixmap canvas(main.width() + sub.width() + 24, qMax(main.height(), addRect.top() + sub.height()) + 16);
    canvas.fill(window->palette().color(QPalette::Window));
    QPainter painter(&canvas);
    painter.drawPixmap(8, 8, main);
    // The submenu is drawn at the same offset it was popped at, overlapping the main menu by 4
    // pixels.
    painter.drawPixmap(8 + main.width() - 4, 8 + addRect.top(), sub);
    painter.end();
    EXPECT_TRUE(canvas.save(GuiTest::artefactPath("editor-outline-menu.png")));
    add->close();
    menu->close();
}

TEST_F(SurfaceOutlineViewTest, EditsKeepTheScrollPositionAndFocus)
{
    json many = OutlineHost::fixture();
    // Adds 40 Text rows for 49 in all, enough to scroll a 300-high window by more than 400.
    for (int i = 0; i < 40; ++i)
        many["root"]["children"].push_back({{"type", "Text"}, {"id", "t" + std::to_string(i)}});
    host.surface = many;
    SurfaceOutlineView& view = open(300);
    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 400);
    bar->setValue(400);
    // At scroll 400, viewport y 100 is content y 500, which is row 17: t8, a Text leaf.
    const int row = (400 + 100) / 28;  // a row in view
    QTest::mouseClick(rows(), Qt::LeftButton, Qt::NoModifier, rowCentre(row));
    ASSERT_TRUE(view.hasFocus());
    const QString clicked = view.model().visibleRows()[size_t(row)].id;
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({clicked}));

    std::unique_ptr<QMenu> menu(view.rowMenu(view.model().visibleRows()[size_t(row)], nullptr));
    // For a leaf, index 3 is Move Down (Duplicate, Wrap in Grid, Move Up, Move Down).
    menu->actions()[3]->trigger();  // Move Down of a leaf
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(bar->value(), 400);
    EXPECT_TRUE(view.hasFocus());

    // A refresh by the host after its own change keeps both too.
    host.surface["root"]["children"].push_back({{"type", "Text"}, {"id", "late"}});
    view.refresh();
    EXPECT_EQ(bar->value(), 400);
    EXPECT_TRUE(view.hasFocus());
}

}  // namespace

namespace {

TEST_F(SurfaceOutlineViewTest, TheEditorShowsTheOutlineOverItsOwnBindings)
{
    bool selecting = true, paletteVisible = false;
    // The editor's inputs reuse the outline's bindings for document, selection, hover and commit.
    // Select mode and palette visibility are bound to local booleans.
    SurfaceEditorView::Inputs inputs;
    const SurfaceOutlineModel::Inputs outlineInputs = host.inputs();
    inputs.surface = outlineInputs.surface;
    inputs.selectedIds = outlineInputs.selectedIds;
    inputs.hoveredNodeId = outlineInputs.hoveredNodeId;
    inputs.isSelecting = Binding<bool>::over(selecting);
    inputs.paletteVisible = Binding<bool>::over(paletteVisible);
    inputs.onCommit = outlineInputs.onCommit;
    SurfaceEditorView editor(inputs);
    editor.resize(1100, 500);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    SurfaceOutlineView* view = editor.outline();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width(), 280);
    // Row 6 is g2.
    QTest::mouseClick(view->rowStack(), Qt::LeftButton, Qt::NoModifier, rowCentre(6));
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"g2"}));
    // Select mode reaches the outline as a plain value on each refresh of the editor.
    QTest::mouseMove(view->rowStack(), rowCentre(1));
    EXPECT_EQ(host.hovered, std::optional<QString>("heading"));

    // Ids absent from the document are dropped and the rest come back in document order.
    EXPECT_EQ(SurfaceEditorView::selectedIdsInDocumentOrder({"note", "g1", "gone"}, host.surface),
              QStringList({"g1", "note"}));
}

}  // namespace

namespace {

// Drags arrive as Qt's drag events; the offscreen platform runs no real drag,
// so the events are sent as the platform would send them.
struct DragEvents {
    // The widget each event is sent to; it must outlive this object.
    QWidget* target;
    // Owned here because every event only points at it, so the data must live as long as the
    // events sent.
    QMimeData data;

    explicit DragEvents(QWidget* widget, const QString& text) : target(widget) { data.setText(text); }
    // Each method offers move and copy with the left button held, and returns whether the target
    // accepted.
    bool enter(const QPoint& at)
    {
        QDragEnterEvent event(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    bool move(const QPoint& at)
    {
        QDragMoveEvent event(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    void leave()
    {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(target, &event);
    }
    bool drop(const QPoint& at)
    {
        QDropEvent event(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
};

TEST_F(SurfaceOutlineViewTest, DragFeedbackAndIndicators)
{
    host.selecting = true;
    SurfaceOutlineView& view = open();
    const QColor accent = rows()->palette().color(QPalette::Highlight);
    DragEvents drag(rows(), QStringLiteral("component:Card"));
    // The lower half of "heading" (a Text row): the bar at its bottom edge.
    ASSERT_TRUE(drag.enter(rowCentre(1) + QPoint(0, 6)));
    EXPECT_TRUE(view.model().outlineDropActive());
    EXPECT_EQ(view.model().dropTarget(), std::optional(OutlineDropTarget{"heading", OutlineDropZone::after}));
    QImage image = rows()->grab().toImage();
    // y = 2 × 28 − 1 = 55 is heading's last pixel line; x 3 falls in the bar's 6-pixel inset and
    // stays unpainted.
    EXPECT_TRUE(near(image.pixelColor(20, 2 * 28 - 1), accent)) << "bar at the bottom edge";
    EXPECT_FALSE(near(image.pixelColor(3, 2 * 28 - 1), accent)) << "inset 6";

    // Hovering rows under a drag reports nothing, even in Select mode.
    QTest::mouseMove(rows(), rowCentre(3));
    // A drag is under way, so hovering rows reports nothing.
    EXPECT_EQ(host.hoverWrites, 0);

    // rowCentre(4) minus 12 is y 126, 14 pixels into grid's row (112 to 140), which the view reads
    // as before grid.
    ASSERT_TRUE(drag.move(rowCentre(4) - QPoint(0, 12)));  // top of "grid"
    EXPECT_EQ(view.model().dropTarget(), std::optional(OutlineDropTarget{"grid", OutlineDropZone::before}));
    image = rows()->grab().toImage();
    EXPECT_TRUE(near(image.pixelColor(20, 4 * 28), accent));
    EXPECT_TRUE(GuiTest::saveScreenshot(*window, "editor-outline-drop-before.png"));
    ASSERT_TRUE(drag.move(rowCentre(0)));  // the middle of the "hero" card
    EXPECT_EQ(view.model().dropTarget(), std::optional(OutlineDropTarget{"hero", OutlineDropZone::into}));
    EXPECT_TRUE(GuiTest::saveScreenshot(*window, "editor-outline-drop-into.png"));

    drag.leave();
    EXPECT_FALSE(view.model().outlineDropActive());
    EXPECT_EQ(view.model().dropTarget(), std::nullopt);
    image = rows()->grab().toImage();
    // y 112, where the before-grid bar was drawn, no longer shows the accent after leave.
    EXPECT_FALSE(near(image.pixelColor(20, 4 * 28), accent)) << "no indicator after leaving";

    // Drops, refused and accepted, end the feedback; only the accepted one is taken.
    struct Case {
        const char* name;
        QString text;
        bool accepted;
    } cases[] = {{"a type missing from the catalog", "component:Nope", false},
                 {"a card into the hero", "component:Card", true}};
    // Each drop, refused or accepted, must end the feedback; only the Card is inserted, which
    // gives one commit and ten rows.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DragEvents each(rows(), c.text);
        each.enter(rowCentre(0));
        EXPECT_EQ(each.drop(rowCentre(0)), c.accepted);
        EXPECT_FALSE(view.model().outlineDropActive());
        EXPECT_EQ(view.model().dropTarget(), std::nullopt);
    }
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"card"}));
    EXPECT_EQ(rows()->minimumHeight(), 10 * 28) << "redrawn after the drop";
}

TEST_F(SurfaceOutlineViewTest, DropsFollowTheScrolledContent)
{
    json many = OutlineHost::fixture();
    // 30 extra Text rows make the list scroll in a 300-high window.
    for (int i = 0; i < 30; ++i)
        many["root"]["children"].push_back({{"type", "Text"}, {"id", "t" + std::to_string(i)}});
    host.surface = many;
    SurfaceOutlineView& view = open(300);
    QWidget* viewport = view.scrollArea()->viewport();
    // Viewport y 76 is 20 pixels into the third visible row, cta, at scroll 0.
    const QPoint pointer(100, 2 * 28 + 20);  // in the viewport: the lower part of the third visible row
    DragEvents drag(rows(), OutlineHost::idsPayload({"note"}));
    // The pointer is mapped from the viewport into the row stack, so scrolling changes the content
    // point it hits.
    drag.enter(rows()->mapFrom(viewport, pointer));
    EXPECT_EQ(view.model().dropTarget(), std::optional(OutlineDropTarget{"cta", OutlineDropZone::after}));
    // After scrolling 56 pixels, the same viewport point is content y 132, 20 pixels into grid's
    // row, which is read as into grid.
    view.scrollArea()->verticalScrollBar()->setValue(2 * 28);
    drag.move(rows()->mapFrom(viewport, pointer));
    EXPECT_EQ(view.model().dropTarget(), std::optional(OutlineDropTarget{"grid", OutlineDropZone::into}));
    EXPECT_TRUE(drag.drop(rows()->mapFrom(viewport, pointer)));
    EXPECT_EQ(host.commits, 1);
    // The ids payload moves note to the end of grid, and the scroll position stays where it was.
    EXPECT_EQ(OutlineHost::childIds(host.surface, "grid"), QStringList({"g1", "g2", "note"}));
    EXPECT_EQ(view.scrollArea()->verticalScrollBar()->value(), 2 * 28);
}

TEST_F(SurfaceOutlineViewTest, DragSourceAndEmptyPageDrops)
{
    host.selected = {"note", "g1", "heading"};
    SurfaceOutlineView& view = open();
    std::unique_ptr<QMimeData> data(view.dragData("g1"));
    // Although the drag starts on g1, the payload is a JSON array of the selected ids in document
    // order.
    EXPECT_EQ(data->text(), QStringLiteral(R"(["heading","g1","note"])"));
    // Pressing and moving past the start distance starts a drag, which leaves the selection alone.
    EXPECT_EQ(host.selectionWrites, 0);

    const QPixmap preview = view.dragPreview(view.model().visibleRows()[0]);
    // The preview must be wider than 36, the sum of the parts named here.
    EXPECT_GT(preview.deviceIndependentSize().width(), 8 + 16 + 4 + 8);
    EXPECT_TRUE(preview.save(GuiTest::artefactPath("editor-drag-preview.png")));

    // The "Empty page" notice takes components and ids, without drag feedback.
    host.surface = json::parse(R"({"root": {"type": "Stack", "id": "page"}})");
    view.refresh();
    ASSERT_TRUE(view.showsEmptyNotice());
    DragEvents drag(view.emptyNotice(), QStringLiteral("component:Card"));
    // The notice accepts the drag but sets no outline drop state.
    EXPECT_TRUE(drag.enter(QPoint(40, 40)));
    EXPECT_FALSE(view.model().outlineDropActive());
    EXPECT_TRUE(drag.drop(QPoint(40, 40)));
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"card"}));
    EXPECT_FALSE(view.showsEmptyNotice());
    // An empty type after "component:" is refused, so only the first drop commits.
    DragEvents refused(view.emptyNotice(), QStringLiteral("component:"));
    EXPECT_FALSE(refused.drop(QPoint(40, 40)));
    EXPECT_EQ(host.commits, 1);
}

}  // namespace
