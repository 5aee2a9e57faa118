/*
 * Drives the real inspector widget in a shown window, alone or beside the outline, over an
 * InspectorHost whose `afterWrite` hands fresh inputs to the inspector and refreshes the outline
 * after every write. The tests find widgets by object name, click and type through QTest, and
 * check the host's documents, selection, commit counts and binds. They also save light and dark
 * screenshots and check that the single-node form fits a 280-wide column. Several tests follow one
 * property row through its delayed commit, to show when the row widget survives a redraw and when
 * it is made anew.
 */
#include "InspectorHost.h"
#include "PropertyRowHost.h"
#include "support/QtPrinters.h"
#include "surface/SurfaceCatalog.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/GuiTest.h"
#include "ui/common/SymbolIcon.h"
#include "ui/editor/OutlineHost.h"
#include "ui/editor/SurfaceOutlineView.h"
#include "ui/editor/inspector/SurfaceInspectorView.h"
#include "ui/editor/inspector/SurfacePropertyRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using Display = SurfaceInspectorModel::Display;

// The inspector in a window, alone or beside the outline as the editor
// frame puts them, over one host that redraws both after every write.
class SurfaceInspectorViewTest : public GuiTest::ShippedResourcesTest {
protected:
    // The shared catalog is reset so each test reads it fresh, and the light palette is held for
    // the whole test.
    void SetUp() override
    {
        GuiTest::ShippedResourcesTest::SetUp();
        SurfaceCatalog::resetShared();
        palette.emplace(GuiTest::lightPalette());
        host.surface = InspectorHost::fixture();
        host.schema = InspectorHost::formSchema();
    }
    void TearDown() override
    {
        // The hook goes first, so no write during teardown redraws views that are being destroyed.
        host.afterWrite = {};
        // The window goes before the palette scope that styled it, and the catalog is reset last.
        window.reset();
        palette.reset();
        SurfaceCatalog::resetShared();
        GuiTest::ShippedResourcesTest::TearDown();
    }

    // Builds a new window. With `withOutline` the outline sits at a fixed 260 to the left of the
    // inspector, sharing its surface and selection bindings and its commit callback, with hover
    // kept in the fixture's own `hovered`.
    SurfaceInspectorView& open(bool withOutline = false, int height = 760)
    {
        // Cleared while the views are built, so a write during construction cannot reach a
        // half-built window.
        host.afterWrite = {};
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        outline = nullptr;
        if (withOutline) {
            const SurfaceInspectorModel::Inputs in = host.inputs();
            outline = new SurfaceOutlineView(
                {in.surface, in.selectedIds, Binding<std::optional<QString>>::over(hovered), false, in.onCommit});
            outline->setFixedWidth(260);
            layout->addWidget(outline);
        }
        inspector = new SurfaceInspectorView(host.inputs());
        layout->addWidget(inspector, 1);
        // Installed only once both views exist; the QPointer checks skip a view that has been
        // deleted.
        host.afterWrite = [this] {
            if (inspector)
                inspector->setInputs(host.inputs());
            if (outline)
                outline->refresh();
        };
        // The inspector column's ideal width.
        window->resize(withOutline ? 260 + 330 : 330, height);
        window->show();
        window->activateWindow();
        // Focus and click tests need the window active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *inspector;
    }

    // The host changed the selection by itself (a preview click, say).
    void select(const QSet<QString>& ids)
    {
        host.selected = ids;
        inspector->setInputs(host.inputs());
        if (outline)
            outline->refresh();
    }

    // The widget with this object name under the inspector; a missing one fails the test with the
    // name, and the null result makes `shown` report false.
    template <typename T>
    T* find(const char* name) const
    {
        T* widget = inspector->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    bool shown(const char* name) const
    {
        QWidget* widget = find<QWidget>(name);
        // Visible relative to the inspector, so the answer does not depend on the window's own
        // state.
        return widget && widget->isVisibleTo(inspector);
    }
    QLineEdit* field(const QString& identity) const
    {
        SurfacePropertyRow* row = inspector->propertyRow(identity);
        EXPECT_NE(row, nullptr) << identity.toStdString();
        // A row's editor is the first QLineEdit under it; null when the identity has no row.
        return row ? row->findChild<QLineEdit*>() : nullptr;
    }
    // The column pickers on show (those removed go at the next turn).
    QList<QComboBox*> columnPickers() const
    {
        QList<QComboBox*> shownPickers;
        for (QComboBox* picker : inspector->findChildren<QComboBox*>(QStringLiteral("columnPicker")))
            if (picker->isVisibleTo(inspector))
                shownPickers << picker;
        return shownPickers;
    }
    // Everything of the single-node form fits the inspector column at its narrowest.
    void expectFitsTheNarrowestColumn() const
    {
        // The 280 column less a vertical scroll bar, which may take its width from the form.
        const int narrowest = 280 - inspector->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        EXPECT_LE(find<QWidget>("singleNodeContent")->minimumSizeHint().width(), narrowest);
    }
    void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center()); }
    // On the box: a check box row is wider than what it answers to.
    void click(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

    // Light, then dark.
    void screenshots(const QString& name)
    {
        // Events are processed before each shot so the latest layout and palette are painted; the
        // dark scope ends with the function and restores the light palette.
        QCoreApplication::processEvents();
        EXPECT_TRUE(GuiTest::saveScreenshot(*inspector, name + QStringLiteral(".png")));
        GuiTest::PaletteScope dark(GuiTest::darkPalette());
        QCoreApplication::processEvents();
        EXPECT_TRUE(GuiTest::saveScreenshot(*inspector, name + QStringLiteral("-dark.png")));
    }

    // Optional so SetUp can create it after the base set-up and TearDown can drop it before the
    // catalog reset.
    std::optional<GuiTest::PaletteScope> palette;
    InspectorHost host;
    std::optional<QString> hovered;
    std::unique_ptr<QWidget> window;
    // QPointer, since the views belong to the window's layout and can be deleted with it.
    QPointer<SurfaceInspectorView> inspector;
    QPointer<SurfaceOutlineView> outline;
};

TEST_F(SurfaceInspectorViewTest, NothingSelectedAndTheMultiSelectionForm)
{
    SurfaceInspectorView& view = open(false, 420);
    // No ids and one stale id both show the nothing-selected view.
    for (const QSet<QString>& ids : {QSet<QString>(), QSet<QString>({"gone"})}) {
        select(ids);
        EXPECT_EQ(view.shownDisplay(), Display::nothing);
        auto* nothing = find<ContentUnavailableWidget>("nothingSelected");
        ASSERT_TRUE(nothing && nothing->isVisible());
        EXPECT_EQ(nothing->title(), QStringLiteral("Nothing selected"));
        EXPECT_EQ(nothing->symbolName(), QStringLiteral("cursorarrow.and.square.on.square.dashed"));
        EXPECT_EQ(nothing->description(),
                  QStringLiteral("Select a component in the outline, or click one in the preview with the Select tool."));
    }
    screenshots("editor-inspector-nothing");

    // One id resolves and one is stale: still the multi-selection form, and the count includes the
    // stale id.
    select({"note", "gone"});
    EXPECT_EQ(view.shownDisplay(), Display::multiSelection);
    ASSERT_TRUE(shown("multiSelection"));
    EXPECT_EQ(find<QLabel>("selectionCount")->text(), QStringLiteral("2 components selected"));
    screenshots("editor-inspector-multi");

    // Duplicate copies the one id that resolves and selects its copy, which is then inspected.
    click(find<QAbstractButton>("multiDuplicate"));
    EXPECT_EQ(OutlineHost::childIds(host.surface, ""), QStringList({"hero", "signup", "note", "note-copy"}));
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"note-copy"}));
    EXPECT_EQ(host.commits, 1);
    // The duplicate's write ran `afterWrite`, so the view already shows the single copy without a
    // call to `select`.
    EXPECT_EQ(view.shownDisplay(), Display::singleNode);
    EXPECT_EQ(find<QLabel>("titleId")->text(), QStringLiteral("#note-copy"));

    // Delete removes every selected id and empties the selection.
    select({"note", "gone", "heading"});
    click(find<QAbstractButton>("multiDelete"));
    EXPECT_EQ(OutlineHost::childIds(host.surface, ""), QStringList({"hero", "signup", "note-copy"}));
    // The delete removed "heading" and "note" and left the stale id alone; cta is now hero's only
    // child.
    EXPECT_EQ(OutlineHost::childIds(host.surface, "hero"), QStringList({"cta"}));
    EXPECT_TRUE(host.selected.isEmpty());
    EXPECT_EQ(host.commits, 2);
    EXPECT_EQ(view.shownDisplay(), Display::nothing);
}

TEST_F(SurfaceInspectorViewTest, SingleNodeFormOfALastChild)
{
    host.selected = {"cta"};
    SurfaceInspectorView& view = open();
    EXPECT_EQ(view.shownDisplay(), Display::singleNode);

    // Two crumbs for page and hero, the Card showing its title, and one chevron between them.
    const QList<QToolButton*> crumbs = find<QWidget>("breadcrumb")->findChildren<QToolButton*>("crumb");
    ASSERT_EQ(crumbs.size(), 2);
    EXPECT_EQ(crumbs[0]->text(), QStringLiteral("Page"));
    EXPECT_EQ(crumbs[1]->text(), QStringLiteral("Welcome"));
    EXPECT_EQ(crumbs[1]->toolTip(), QStringLiteral("Select this container"));
    const QList<QLabel*> separators = find<QWidget>("breadcrumb")->findChildren<QLabel*>("crumbSeparator");
    ASSERT_EQ(separators.size(), 1);
    EXPECT_EQ(SymbolIcon::symbolOf(separators[0]), QStringLiteral("chevron.right"));
    EXPECT_EQ(SymbolIcon::symbolOf(find<QLabel>("titleSymbol")), QStringLiteral("rectangle.and.hand.point.up.left"));
    EXPECT_EQ(find<QLabel>("titleType")->text(), QStringLiteral("Button"));
    EXPECT_EQ(find<QLabel>("titleId")->text(), QStringLiteral("#cta"));
    EXPECT_TRUE(find<QLabel>("titleId")->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(shown("intent"));
    EXPECT_FALSE(find<QCheckBox>("hiddenToggle")->isChecked());
    EXPECT_EQ(find<QCheckBox>("hiddenToggle")->toolTip(), QStringLiteral("Renders the component with the hidden attribute"));
    EXPECT_FALSE(shown("dataSourceSection"));
    EXPECT_FALSE(shown("formBindingSection"));
    EXPECT_TRUE(shown("contentSection"));
    EXPECT_TRUE(shown("optionsSection"));
    EXPECT_FALSE(shown("dataSection"));
    EXPECT_EQ(find<QGroupBox>("contentSection")->title(), QStringLiteral("Content"));
    EXPECT_EQ(find<QLabel>("arrangeCaption")->text(), QStringLiteral("Position 2 in Card"));
    EXPECT_TRUE(find<QAbstractButton>("moveUp")->isEnabled());
    EXPECT_FALSE(find<QAbstractButton>("moveDown")->isEnabled()) << "the last sibling";
    EXPECT_EQ(field("cta.label")->text(), QStringLiteral("Get started"));
    expectFitsTheNarrowestColumn();
    screenshots("editor-inspector-single");
    // One shot at the narrowest 280 width, then back to 330 so the clicks below use the usual
    // layout.
    window->resize(280, window->height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(GuiTest::saveScreenshot(*inspector, "editor-inspector-single-narrow.png"));
    window->resize(330, window->height());

    // Up moves it, and the form follows.
    click(find<QAbstractButton>("moveUp"));
    EXPECT_EQ(OutlineHost::childIds(host.surface, "hero"), QStringList({"cta", "heading"}));
    // The move wrote and committed once, and the redraw moved the caption and both buttons.
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(find<QLabel>("arrangeCaption")->text(), QStringLiteral("Position 1 in Card"));
    EXPECT_FALSE(find<QAbstractButton>("moveUp")->isEnabled());
    EXPECT_TRUE(find<QAbstractButton>("moveDown")->isEnabled());

    // Hidden writes true, then removes the key.
    click(find<QCheckBox>("hiddenToggle"));
    EXPECT_EQ(host.node("cta")["hidden"], json(true));
    EXPECT_TRUE(find<QCheckBox>("hiddenToggle")->isChecked());
    click(find<QCheckBox>("hiddenToggle"));
    EXPECT_FALSE(host.node("cta").contains("hidden"));
    // Three commits: the move and the two toggles.
    EXPECT_EQ(host.commits, 3);

    // A breadcrumb item selects that container.
    click(find<QWidget>("breadcrumb")->findChildren<QToolButton*>("crumb").at(1));
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"hero"}));
    // The redraw replaced the breadcrumb's buttons; flushing deferred deletions keeps the old ones
    // out of the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(find<QLabel>("titleType")->text(), QStringLiteral("Card"));
    EXPECT_EQ(find<QWidget>("breadcrumb")->findChildren<QToolButton*>("crumb").size(), 1);

    // The root: no breadcrumb, and nowhere to move.
    select({"page"});
    EXPECT_FALSE(shown("breadcrumb"));
    EXPECT_EQ(find<QLabel>("arrangeCaption")->text(), QStringLiteral("Page root"));
    EXPECT_FALSE(find<QAbstractButton>("moveUp")->isEnabled());
    EXPECT_FALSE(find<QAbstractButton>("moveDown")->isEnabled());
    // A selection change alone never commits.
    EXPECT_EQ(host.commits, 3);
}

// The column may be as narrow as 280: the form of every component type fits,
// its longest choices included.
TEST_F(SurfaceInspectorViewTest, EveryComponentTypeFitsTheNarrowestColumn)
{
    host.selected = {"cta"};
    open();
    // Retypes cta (children[0].children[1]) in place to each catalog type; `refresh` rebuilds the
    // form without a write.
    for (const QString& type : SurfaceCatalog::shared().components.keys()) {
        SCOPED_TRACE(type.toStdString());
        host.surface["root"]["children"][0]["children"][1]["type"] = type.toStdString();
        inspector->refresh();
        expectFitsTheNarrowestColumn();
    }
}

TEST_F(SurfaceInspectorViewTest, HiddenAfterTheSelectionChangedDoesNothing)
{
    host.selected = {"note"};
    SurfaceInspectorView& view = open();
    // Two ids now, and the form not yet drawn again.
    host.selected = {"note", "cta"};
    click(find<QCheckBox>("hiddenToggle"));
    EXPECT_EQ(host.commits, 0);
    EXPECT_FALSE(host.node("note").contains("hidden"));
    // The click reached the model, found two ids and wrote nothing, and the view now shows the
    // multi-selection form.
    EXPECT_EQ(view.shownDisplay(), Display::multiSelection);
}

TEST_F(SurfaceInspectorViewTest, DataSourceOfABoundNode)
{
    // An expression in the card's value binds it; the caption holds markup, to show that editors
    // and labels show text as it is.
    host.surface["root"]["children"][0]["value"] = "@count(orders)";
    host.surface["root"]["children"][0]["caption"] = "<b>orders</b> & more";
    host.selected = {"hero"};
    SurfaceInspectorView& view = open();
    ASSERT_TRUE(shown("dataSourceSection"));
    EXPECT_EQ(find<QGroupBox>("dataSourceSection")->title(), QStringLiteral("Data source"));
    EXPECT_EQ(find<QLabel>("dataSourceNotice")->text(),
              QStringLiteral("Fed by this page’s table — data comes from the database at runtime."));
    EXPECT_EQ(find<QLabel>("dataSourceFootnote")->text(),
              QStringLiteral("Editing is limited to styling and static text — the data itself is generated."));
    const QList<QLabel*> expressions = find<QWidget>("dataSourceSection")->findChildren<QLabel*>("expression");
    ASSERT_EQ(expressions.size(), 1);
    EXPECT_EQ(expressions[0]->text(), QStringLiteral("@count(orders)"));
    EXPECT_EQ(expressions[0]->textFormat(), Qt::PlainText);
    auto* form = find<QWidget>("dataSourceSection")->findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    // The first data-source row is labelled with the property's name, "Value".
    EXPECT_EQ(qobject_cast<QLabel*>(form->itemAt(0, QFormLayout::LabelRole)->widget())->text(), QStringLiteral("Value"));
    // The bound value is generated: no row for it; the static texts stay editable.
    EXPECT_EQ(view.propertyRow("hero.value"), nullptr);
    EXPECT_EQ(field("hero.caption")->text(), QStringLiteral("<b>orders</b> & more"));
    EXPECT_EQ(field("hero.title")->text(), QStringLiteral("Welcome"));
    expectFitsTheNarrowestColumn();
    screenshots("editor-inspector-bound");
}

// "signup" is in boundIds, so the bound notice shows; it holds the email Field and the unnamed
// Switch.
TEST_F(SurfaceInspectorViewTest, FormBindingPickersAndBindForm)
{
    host.selected = {"signup"};
    host.boundIds = {"signup"};
    SurfaceInspectorView& view = open();
    ASSERT_TRUE(shown("formBindingSection"));
    EXPECT_TRUE(shown("formBoundNotice"));
    EXPECT_EQ(find<QLabel>("formBoundNotice")->text(), QStringLiteral("This node is fed by the page's generated bindings."));
    auto* tables = find<QComboBox>("tablePicker");
    ASSERT_EQ(tables->count(), 2);
    EXPECT_EQ(tables->itemText(0), QStringLiteral("None"));
    EXPECT_EQ(tables->itemText(1), QStringLiteral("b"));
    EXPECT_EQ(tables->currentIndex(), 0);
    EXPECT_TRUE(columnPickers().isEmpty());
    EXPECT_FALSE(shown("bindForm"));

    // The user picks table b with the keyboard.
    tables->setFocus();
    // Down from None chooses b, the only other choice.
    QTest::keyClick(tables, Qt::Key_Down);
    EXPECT_EQ(view.model().bindingTable(), QStringLiteral("b"));
    const QList<QComboBox*> pickers = columnPickers();
    ASSERT_EQ(pickers.size(), 2);
    // The picker form puts the table picker first, then one row per field in document order.
    auto* layout = qobject_cast<QFormLayout*>(find<QWidget>("bindingPickers")->layout());
    EXPECT_EQ(qobject_cast<QLabel*>(layout->itemAt(0, QFormLayout::LabelRole)->widget())->text(),
              QStringLiteral("Save to table"));
    EXPECT_EQ(qobject_cast<QLabel*>(layout->itemAt(1, QFormLayout::LabelRole)->widget())->text(), QStringLiteral("email"));
    EXPECT_EQ(qobject_cast<QLabel*>(layout->itemAt(2, QFormLayout::LabelRole)->widget())->text(),
              QStringLiteral("Unnamed field"));
    EXPECT_EQ(pickers[0]->currentText(), QStringLiteral("email"));
    EXPECT_EQ(pickers[1]->currentText(), QStringLiteral("email"));
    EXPECT_TRUE(shown("skippedFootnote"));
    EXPECT_EQ(find<QLabel>("skippedFootnote")->text(),
              QStringLiteral("Fields without a field name are skipped — set one in Options first."));
    EXPECT_EQ(find<QLabel>("insertFootnote")->text(),
              QStringLiteral("New submissions of this form will insert rows into the table."));
    EXPECT_TRUE(find<QPushButton>("bindForm")->isEnabled());
    expectFitsTheNarrowestColumn();
    screenshots("editor-inspector-form");

    // The email field's column becomes flag; the same pickers stay.
    pickers[0]->setFocus();
    QTest::keyClick(pickers[0], Qt::Key_Down);
    EXPECT_EQ(view.model().bindingColumns().value("email"), QStringLiteral("flag"));
    EXPECT_EQ(pickers[0]->currentText(), QStringLiteral("flag"));
    // The column change kept the same picker widgets rather than making new ones.
    EXPECT_EQ(columnPickers(), pickers);

    click(find<QPushButton>("bindForm"));
    ASSERT_EQ(host.binds.size(), 1u);
    EXPECT_EQ(host.binds[0], (InspectorHost::Bind{"signup", "b", {{"email", "flag"}}}));
    // Binding cleared the choices, so the pickers and the Bind button are hidden and the table
    // goes back to None.
    EXPECT_TRUE(columnPickers().isEmpty());
    EXPECT_FALSE(shown("bindForm"));
    EXPECT_EQ(tables->currentIndex(), 0);
    EXPECT_EQ(host.commits, 0);

    // A stored table that is none of the choices shows no item and stays stored through redraws.
    view.model().setBindingTable("gone");
    view.refresh();
    EXPECT_EQ(tables->currentIndex(), -1);
    EXPECT_EQ(view.model().bindingTable(), QStringLiteral("gone"));
    EXPECT_TRUE(columnPickers().isEmpty());
    host.schema = DatabaseSchema();
    view.setInputs(host.inputs());
    // With no tables the section goes, yet the model keeps the stored name.
    EXPECT_FALSE(shown("formBindingSection")) << "no table at all";
    EXPECT_EQ(view.model().bindingTable(), QStringLiteral("gone"));
}

TEST_F(SurfaceInspectorViewTest, ARowKeepsItsWidgetFocusAndTextThroughItsOwnCommit)
{
    host.selected = {"cta"};
    open();
    QPointer<SurfacePropertyRow> row = inspector->propertyRow("cta.label");
    QLineEdit* label = field("cta.label");
    ASSERT_TRUE(row && label);
    click(label);
    ASSERT_TRUE(label->hasFocus());
    // Ctrl+A selects all, so the typed text replaces the label.
    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(label, QStringLiteral("Join us"));
    // The commit is delayed, so the test waits for it instead of expecting it right after typing.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return host.commits > 0; }));
    // No later commit follows: the whole typed text went out as a single commit.
    letPendingCommitsFire();
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(host.node("cta")["label"], json("Join us"));
    EXPECT_EQ(inspector->propertyRow("cta.label"), row.data()) << "the same row after the redraw";
    // The focus and text survive the redraw that the commit's write caused.
    EXPECT_TRUE(label->hasFocus());
    EXPECT_EQ(label->text(), QStringLiteral("Join us"));
    // Typing on goes on in the same field.
    QTest::keyClicks(label, QStringLiteral("!"));
    // The next keystroke commits again through the same row.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return host.commits > 1; }));
    EXPECT_EQ(host.node("cta")["label"], json("Join us!"));
    EXPECT_EQ(inspector->propertyRow("cta.label"), row.data());
}

TEST_F(SurfaceInspectorViewTest, AnotherNodeAndBackStartsAFreshDraft)
{
    host.selected = {"cta"};
    open();
    QPointer<SurfacePropertyRow> row = inspector->propertyRow("cta.label");
    QLineEdit* label = field("cta.label");
    click(label);
    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(label, QStringLiteral("Draft"));

    // The host selects another node without the focus moving: the row goes, and its pending text with it.
    select({"heading"});
    // The old row is deleted later; flushing deferred deletions nulls the QPointer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(row.isNull());
    EXPECT_NE(inspector->propertyRow("heading.text"), nullptr);
    select({"cta"});
    SurfacePropertyRow* fresh = inspector->propertyRow("cta.label");
    ASSERT_NE(fresh, nullptr);
    // The new cta row starts with no draft and shows the stored label.
    EXPECT_EQ(fresh->model().textDraft(), std::nullopt);
    EXPECT_EQ(field("cta.label")->text(), QStringLiteral("Get started"));
    // The "Draft" text left with its row and is never committed.
    letPendingCommitsFire();
    EXPECT_EQ(host.commits, 0);
    EXPECT_EQ(host.node("cta")["label"], json("Get started"));
}

// Typing a binding expression makes the node data-bound: its own row leaves
// the Content section while its commit is still running.
TEST_F(SurfaceInspectorViewTest, TypingAnExpressionMovesTheTextToTheDataSource)
{
    host.selected = {"heading"};
    open();
    QPointer<SurfacePropertyRow> row = inspector->propertyRow("heading.text");
    QLineEdit* text = field("heading.text");
    click(text);
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(text, QStringLiteral("@row(name)"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return host.commits > 0; }));
    letPendingCommitsFire();
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(host.node("heading")["text"], json("@row(name)"));
    // The text is now an expression, so its row leaves; Content goes with it, since text was the
    // heading's only Content property.
    EXPECT_EQ(inspector->propertyRow("heading.text"), nullptr);
    EXPECT_FALSE(shown("contentSection"));
    ASSERT_TRUE(shown("dataSourceSection"));
    const QList<QLabel*> expressions = find<QWidget>("dataSourceSection")->findChildren<QLabel*>("expression");
    ASSERT_EQ(expressions.size(), 1);
    EXPECT_EQ(expressions[0]->text(), QStringLiteral("@row(name)"));
    // The row that sent the commit is deleted only later, once deferred deletions run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(row.isNull());
}

// An edit elsewhere gave the node another type: the same identity now edits
// another kind of value, so the row is made anew.
TEST_F(SurfaceInspectorViewTest, ATypeChangeUnderTheSameIdGivesAFreshRow)
{
    // On a Card the value is a text-or-number property; on Progress the same key is a plain
    // number, so its row must be made anew.
    host.surface["root"]["children"][0]["value"] = 3;
    host.selected = {"hero"};
    open();
    QPointer<SurfacePropertyRow> before = inspector->propertyRow("hero.value");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->model().property().kind.which, SurfacePropertySpec::Kind::Case::textOrNumber);
    host.surface["root"]["children"][0]["type"] = "Progress";
    inspector->refresh();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(before.isNull());
    SurfacePropertyRow* after = inspector->propertyRow("hero.value");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->model().property().kind.which, SurfacePropertySpec::Kind::Case::number);
    EXPECT_EQ(after->model().type(), QStringLiteral("Progress"));
}

TEST_F(SurfaceInspectorViewTest, ClickingAnotherOutlineRowWhileTypingDeliversTheTextOnce)
{
    host.selected = {"cta"};
    open(true);
    const json note = host.node("note");
    QLineEdit* label = field("cta.label");
    click(label);
    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(label, QStringLiteral("Join"));
    // Nothing is committed yet; the typed text waits in the row's delayed commit.
    EXPECT_EQ(host.commits, 0);

    // Rows: hero, heading, cta, signup, email-field, the switch, note.
    QTest::mouseClick(outline->rowStack(), Qt::LeftButton, {}, QPoint(120, 6 * SurfaceOutlineView::rowHeight + 14));
    EXPECT_EQ(OutlineHost::sorted(host.selected), QStringList({"note"}));
    // The selection change delivered the pending text at once, to cta rather than to the newly
    // selected note.
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(host.node("cta")["label"], json("Join"));
    EXPECT_EQ(find<QLabel>("titleId")->text(), QStringLiteral("#note"));
    letPendingCommitsFire();
    // The delayed commit that follows does not send the text a second time, and note is unchanged.
    EXPECT_EQ(host.commits, 1);
    EXPECT_EQ(host.node("note"), note);
    EXPECT_EQ(host.node("cta")["label"], json("Join"));
}

}  // namespace
