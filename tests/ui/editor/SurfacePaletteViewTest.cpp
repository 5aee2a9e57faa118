// The palette widget: the filter row, the sections and their headers, a click
// that inserts, what a drag carries, and the notice for an empty catalog.
#include "PaletteHost.h"

#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/GuiTest.h"
#include "ui/common/SymbolIcon.h"
#include "ui/editor/SurfacePaletteView.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Headers carry their section title and rows their type name in the property named by
// namePropertyName.
QStringList names(const QList<QWidget*>& widgets)
{
    QStringList result;
    for (const QWidget* widget : widgets)
        result << widget->property(SurfacePaletteView::namePropertyName).toString();
    return result;
}

// The rows on screen at their full height; mid-animation a section's rows
// are squeezed and count as neither shown nor gone.
QStringList shownRows(SurfacePaletteView& view)
{
    QStringList result;
    for (QWidget* row : view.rows()) {
        if (!row->isVisibleTo(&view))
            continue;
        // A row counts as full when it has its size-hint height and its parent is tall enough to
        // hold its bottom edge; bottom() is inclusive, hence the +1.
        const bool full = row->height() == row->sizeHint().height() &&
                          row->parentWidget()->height() >= row->geometry().bottom() + 1;
        result << row->property(SurfacePaletteView::namePropertyName).toString() + (full ? "" : " (squeezed)");
    }
    return result;
}

QStringList chevrons(SurfacePaletteView& view)
{
    QStringList result;
    // One symbol name per header, in on-screen order.
    for (QWidget* header : view.sectionHeaders())
        result << SymbolIcon::symbolOf(header);
    return result;
}

}  // namespace

class SurfacePaletteViewTest : public GuiTest::ShippedResourcesTest {
protected:
    void TearDown() override
    {
        // The view is destroyed before the base class tear-down runs.
        view.reset();
        GuiTest::ShippedResourcesTest::TearDown();
    }

    // Each call replaces any earlier view with a fresh one at a fixed 264 by 440 size and waits
    // until it is exposed, so geometry checks see a laid-out widget.
    SurfacePaletteView& show(std::optional<QSet<QString>> allowed = std::nullopt,
                             const SurfaceCatalog& catalog = OutlineHost::catalog())
    {
        view = std::make_unique<SurfacePaletteView>(host.inputs(std::move(allowed)), catalog);
        view->resize(264, 440);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return *view;
    }

    // Waits for the rows a header click leaves shown.
    static bool settlesOn(SurfacePaletteView& palette, const QStringList& expected)
    {
        // Polls for up to 3000 ms, long enough for a section animation to finish.
        return QTest::qWaitFor([&] { return shownRows(palette) == expected; }, 3000);
    }

    PaletteHost host;
    std::unique_ptr<SurfacePaletteView> view;
};

TEST_F(SurfacePaletteViewTest, HeadersOpenOneSectionOrAll)
{
    // One or two allowed types per section: Stack and Text under Layout, Card under Foundation and
    // Table under Application patterns.
    SurfacePaletteView& palette = show(QSet<QString>{"Stack", "Text", "Card", "Table"});
    EXPECT_EQ(names(palette.sectionHeaders()), (QStringList{"Layout", "Foundation", "Application patterns"}));
    const QStringList all{"Stack", "Text", "Card", "Table"};
    EXPECT_EQ(shownRows(palette), all);
    EXPECT_EQ(chevrons(palette), (QStringList{"chevron.right", "chevron.right", "chevron.right"}));

    QTest::mouseClick(palette.header("Foundation"), Qt::LeftButton);
    // The chevron changes at once, while the rows only reach their final state after the
    // animation, hence settlesOn.
    EXPECT_EQ(chevrons(palette), (QStringList{"chevron.right", "chevron.down", "chevron.right"}));
    EXPECT_TRUE(settlesOn(palette, {"Card"})) << shownRows(palette).join(',').toStdString();

    // The same header again: nothing is chosen, so everything shows.
    QTest::mouseClick(palette.header("Foundation"), Qt::LeftButton);
    // A second click on the expanded header empties the expanded set, so every chevron points
    // right again and every row comes back.
    EXPECT_EQ(chevrons(palette), (QStringList{"chevron.right", "chevron.right", "chevron.right"}));
    EXPECT_TRUE(settlesOn(palette, all)) << shownRows(palette).join(',').toStdString();
    // Every shown section has its full height back.
    for (QWidget* row : palette.rows())
        EXPECT_EQ(row->height(), row->sizeHint().height());
}

TEST_F(SurfacePaletteViewTest, FilterRowNarrowsTheList)
{
    SurfacePaletteView& palette = show();
    QLineEdit* field = palette.filterField();
    EXPECT_EQ(field->placeholderText(), "Insert component…");
    // The filter symbol is found by its object name.
    EXPECT_EQ(SymbolIcon::symbolOf(palette.findChild<QLabel*>("paletteFilterSymbol")), "plus.square.dashed");
    EXPECT_EQ(SymbolIcon::symbolOf(palette.clearButton()), "xmark.circle.fill");
    // The clear button is hidden while the field is empty.
    EXPECT_FALSE(palette.clearButton()->isVisible());

    field->setFocus();
    QTest::keyClicks(field, "CARD");
    // Filtering lists only sections with a match and opens them, as the model does.
    EXPECT_EQ(names(palette.sectionHeaders()), QStringList{"Foundation"});
    EXPECT_EQ(shownRows(palette), QStringList{"Card"});
    EXPECT_EQ(chevrons(palette), QStringList{"chevron.down"});
    EXPECT_TRUE(palette.clearButton()->isVisible());

    // Return does nothing: no insert, the text stays.
    QTest::keyClick(field, Qt::Key_Return);
    // Return in the filter field neither inserts the only match nor clears the text.
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(field->text(), "CARD");

    // No match: no sections, while the field and its clear button stay.
    QTest::keyClicks(field, "zz");
    // "CARDzz" matches nothing, so neither headers nor rows are listed.
    EXPECT_TRUE(palette.sectionHeaders().isEmpty());
    EXPECT_TRUE(palette.rows().isEmpty());
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(palette.clearButton()->isVisible());

    // The clear button empties the field, hides itself and brings back every section under its
    // default chevron.
    QTest::mouseClick(palette.clearButton(), Qt::LeftButton);
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(palette.clearButton()->isVisible());
    EXPECT_EQ(names(palette.sectionHeaders()), (QStringList{"Layout", "Foundation", "Application patterns"}));
    EXPECT_EQ(chevrons(palette), (QStringList{"chevron.right", "chevron.right", "chevron.right"}));
}

TEST_F(SurfacePaletteViewTest, RowsInsertOnClickAndDragTheirType)
{
    // With heading selected, a click inserts right after it inside hero, as the model test
    // expects.
    host.selected = {"heading"};
    SurfacePaletteView& palette = show(QSet<QString>{"Stack", "Cluster", "Grid", "Text", "Card"});
    QWidget* card = palette.row("Card");
    ASSERT_NE(card, nullptr);
    // The tooltip is the catalog intent and the icon is the spec's symbol for the type.
    EXPECT_EQ(card->toolTip(), OutlineHost::catalog().component("Card")->intent);
    EXPECT_EQ(SymbolIcon::symbolOf(card), SurfaceComponentSpec::symbolName("Card"));

    // The test takes ownership of the returned mime data.
    std::unique_ptr<QMimeData> data(palette.dragData("Card"));
    EXPECT_EQ(data->text(), "component:Card");
    EXPECT_FALSE(palette.dragPreview("Card").isNull());

    // A press that travels off the row before its release inserts nothing.
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(20, 5));
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(20, 200));
    EXPECT_TRUE(host.calls.isEmpty());

    // A click near the right edge of the row still counts as a click on the row.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() - 4, card->height() / 2));
    EXPECT_EQ(host.calls, (QStringList{"surface", "selection", "commit", "dismiss"}));
    EXPECT_EQ(OutlineHost::childIds(host.surface, "hero"), (QStringList{"heading", "card", "cta", "?"}));
    EXPECT_EQ(host.selected, QSet<QString>{"card"});
}

TEST_F(SurfacePaletteViewTest, AnEmptyCatalogShowsTheNotice)
{
    const SurfaceCatalog empty;
    SurfacePaletteView& palette = show(std::nullopt, empty);
    // With an empty catalog the view shows the notice and builds no scroll area.
    ContentUnavailableWidget* notice = palette.unavailableNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->title(), "Library unavailable");
    EXPECT_EQ(notice->symbolName(), "shippingbox");
    EXPECT_EQ(notice->description(), "The Corvanelle catalog could not be loaded.");
    EXPECT_EQ(palette.scrollArea(), nullptr);
    // Stretched to the height under the filter row.
    EXPECT_GT(notice->height(), 300);

    palette.filterField()->setFocus();
    // Typing leaves the notice in place, lists no rows or headers and triggers no callback.
    QTest::keyClicks(palette.filterField(), "card");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(palette.rows().isEmpty());
    EXPECT_TRUE(palette.sectionHeaders().isEmpty());
    EXPECT_TRUE(host.calls.isEmpty());
}
