/*
 * Tests the inspector's property row by driving real keyboard, mouse and focus input through
 * QTest. Each row is built inside RowWindow against a PropertyRowHost of its own, which records
 * every commit and hands each stored value back to the row through setValue, so the field ends up
 * showing what was actually stored. Tests then compare the host's commits and stored values with
 * what the widgets display. Tests call waitUntil and letPendingCommitsFire before counting
 * commits, so a commit left waiting on a delay is counted too. Two tests also save light and dark
 * screenshots of the rows.
 */
#include "PropertyRowHost.h"
#include "support/EventMarks.h"
#include "ui/common/GuiTest.h"
#include "ui/common/SymbolIcon.h"
#include "ui/editor/inspector/SurfacePropertyRow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <deque>

namespace {

using Value = SurfacePropertyRowModel::Value;
using Kind = SurfacePropertySpec::Kind;
using Case = Kind::Case;
using nlohmann::json;

// A window with rows, each wired to a host of its own, and one more field to
// move the focus to (as clicking another node in the outline would).
class RowWindow {
public:
    // Rows go into rowsBox, not straight into the window, so deleting rowsBox removes every row at
    // once, as one deletion test does. The line edit named "elsewhere" sits below the rows as a
    // place to move the focus to.
    RowWindow()
    {
        window.resize(320, 120);
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(10);
        rowsBox = new QWidget(&window);
        rowsLayout = new QVBoxLayout(rowsBox);
        rowsLayout->setContentsMargins(0, 0, 0, 0);
        rowsLayout->setSpacing(10);
        layout->addWidget(rowsBox);
        elsewhere = new QLineEdit(&window);
        elsewhere->setObjectName(QStringLiteral("elsewhere"));
        layout->addWidget(elsewhere);
        layout->addStretch(1);
    }

    // Each row gets its own host, and the row's commit callback comes from that host. A std::deque
    // keeps references to earlier hosts valid when later ones are added, and hosts[i] is the host
    // of the i-th row added.
    SurfacePropertyRow* add(const SurfacePropertySpec& property, const Value& stored)
    {
        PropertyRowHost& host = hosts.emplace_back(property.id, stored);
        auto* row = new SurfacePropertyRow(QStringLiteral("n1"), QStringLiteral("Text"), property, stored,
                                           host.commitFor(property.id), rowsBox);
        // Closes the loop: whatever the host stores is pushed back into the row, which is how the
        // trimmed or accepted text reappears in the field.
        host.onStored = [row](const Value& value) { row->setValue(value); };
        rowsLayout->addWidget(row);
        return row;
    }

    // Tests assert on this result, because focus and key events only reach the widgets once the
    // window is active.
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    QWidget window;
    QVBoxLayout* layout = nullptr;
    QWidget* rowsBox = nullptr;
    QVBoxLayout* rowsLayout = nullptr;
    QLineEdit* elsewhere = nullptr;
    std::deque<PropertyRowHost> hosts;
};

// The required flag selects the rule checked in EmptiedRequiredFieldShowsTheStoredValue.
SurfacePropertySpec textProperty(bool required = false)
{
    return SurfacePropertySpec(QStringLiteral("text"), Kind::of(Case::text), required, QStringLiteral("Shown text."));
}

// Clicks 4 pixels inside the right edge, halfway down, so the widget takes the focus from the
// mouse as it would for a user.
void clickInto(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() - 4, widget->height() / 2));
}

class SurfacePropertyRowTest : public ::testing::Test {
protected:
    // One application object serves the whole suite.
    static void SetUpTestSuite() { GuiTest::ensureApplication("test_ui_editor_inspector"); }
};

// Backspacing a field to empty and typing anew gives the new text only: an
// empty field is not refilled with the stored value under the cursor.
TEST_F(SurfacePropertyRowTest, FieldBackspacedToEmptyThenTyped)
{
    RowWindow w;
    SurfacePropertyRow* row = w.add(textProperty(), json("Hello"));
    ASSERT_TRUE(w.show());
    auto* field = row->findChild<QLineEdit*>();
    EXPECT_EQ(field->text(), QStringLiteral("Hello"));
    clickInto(field);
    ASSERT_TRUE(field->hasFocus());
    // End followed by five backspaces removes all five letters of "Hello".
    QTest::keyClick(field, Qt::Key_End);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QString());
    QTest::keyClicks(field, QStringLiteral("X"));
    EXPECT_EQ(field->text(), QStringLiteral("X"));
    // Waits for the delayed commit rather than changing the focus. Exactly one commit must follow,
    // so no empty or intermediate value was written.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !w.hosts[0].commits.empty(); }));
    letPendingCommitsFire();
    ASSERT_EQ(w.hosts[0].commits.size(), 1u);
    EXPECT_TRUE(sameJSON(w.hosts[0].commits[0], json("X"))) << describe(w.hosts[0].commits[0]);
    EXPECT_EQ(field->text(), QStringLiteral("X"));
}

// Moving the focus away commits what was typed at once, once; afterwards a
// value written elsewhere (an inline edit in the preview) shows in the field.
TEST_F(SurfacePropertyRowTest, FocusChangeCommitsAndLaterValuesShow)
{
    RowWindow w;
    SurfacePropertyRow* row = w.add(textProperty(), json("Hello"));
    ASSERT_TRUE(w.show());
    auto* field = row->findChild<QLineEdit*>();
    clickInto(field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // The two trailing spaces are stripped before storing: the commit is "abc", and that trimmed
    // value comes back into the field.
    QTest::keyClicks(field, QStringLiteral("abc  "));
    // Typing alone commits nothing yet; the commit is delayed.
    EXPECT_TRUE(w.hosts[0].commits.empty());
    clickInto(w.elsewhere);
    ASSERT_TRUE(w.elsewhere->hasFocus());
    ASSERT_EQ(w.hosts[0].commits.size(), 1u) << "committed at the focus change";
    EXPECT_TRUE(sameJSON(w.hosts[0].commits[0], json("abc")));
    EXPECT_EQ(field->text(), QStringLiteral("abc")) << "the stored, trimmed text";
    // The delay that typing started must not produce a second commit after the one made at the
    // focus change.
    letPendingCommitsFire();
    EXPECT_EQ(w.hosts[0].commits.size(), 1u);

    row->setValue(json("Edited inline"));
    EXPECT_EQ(field->text(), QStringLiteral("Edited inline"));
}

// A required text emptied: nothing is written and the stored value comes back.
TEST_F(SurfacePropertyRowTest, EmptiedRequiredFieldShowsTheStoredValue)
{
    RowWindow w;
    SurfacePropertyRow* row = w.add(textProperty(true), json("Hello"));
    ASSERT_TRUE(w.show());
    auto* field = row->findChild<QLineEdit*>();
    clickInto(field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QString());
    // The stored text comes back on its own after a delay, with the focus still in the field.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return field->text() == QStringLiteral("Hello"); }));
    clickInto(w.elsewhere);
    letPendingCommitsFire();
    // Neither the delay nor the later focus change writes anything for the emptied required field.
    EXPECT_TRUE(w.hosts[0].commits.empty());
    EXPECT_TRUE(sameJSON(w.hosts[0].stored(QStringLiteral("text")), json("Hello")));
}

// The row goes away within the delay, without a focus change: the pending
// commit is dropped, whether the row or its container is deleted.
TEST_F(SurfacePropertyRowTest, RowDeletedWithACommitPending)
{
    // Runs once with the row deleted directly and once with rowsBox deleted, which destroys the
    // row as its child.
    for (const bool deleteContainer : {false, true}) {
        SCOPED_TRACE(deleteContainer ? "container deleted" : "row deleted");
        RowWindow w;
        SurfacePropertyRow* row = w.add(textProperty(), json("Hello"));
        ASSERT_TRUE(w.show());
        auto* field = row->findChild<QLineEdit*>();
        clickInto(field);
        ASSERT_TRUE(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("abc"));
        ASSERT_TRUE(row->model().commitPending());
        if (deleteContainer)
            delete w.rowsBox;
        else
            delete row;
        // A commit that had not been dropped would reach the host here, after its row is gone.
        letPendingCommitsFire();
        EXPECT_TRUE(w.hosts[0].commits.empty());
        EXPECT_TRUE(sameJSON(w.hosts[0].stored(QStringLiteral("text")), json("Hello")));
    }
}

TEST_F(SurfacePropertyRowTest, NumberFieldTypesItsValue)
{
    RowWindow w;
    // The columns property is a number limited to 1–12, stored as 3.
    SurfacePropertyRow* row = w.add(SurfacePropertySpec(QStringLiteral("columns"), Kind::number(1, 12)), json(3));
    ASSERT_TRUE(w.show());
    auto* field = row->findChild<QLineEdit*>();
    // The placeholder shows the range with an en dash.
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Number (1\u201312)"));
    EXPECT_EQ(field->text(), QStringLiteral("3"));
    clickInto(field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("2.5"));
    clickInto(w.elsewhere);
    ASSERT_EQ(w.hosts[0].commits.size(), 1u);
    // 2.5 is stored as a JSON number, not as text, even though the property counts columns.
    EXPECT_TRUE(sameJSON(w.hosts[0].stored(QStringLiteral("columns")), json(2.5)));
    EXPECT_EQ(field->text(), QStringLiteral("2.5"));
}

// Text that is no number never reaches the surface: a red caption says so
// under the field, which keeps the text until the user corrects it.
TEST_F(SurfacePropertyRowTest, NumberFieldRefusesTextWithACaption)
{
    RowWindow w;
    SurfacePropertyRow* row = w.add(SurfacePropertySpec(QStringLiteral("columns"), Kind::number(1, 12), false,
                                                        QStringLiteral("Fixed number of columns.")),
                                    json(2));
    // A second row, a text field, is added below the number row.
    w.add(textProperty(), json("Hello"));
    ASSERT_TRUE(w.show());
    auto* field = row->findChild<QLineEdit*>();
    const auto caption = [&]() -> QLabel* {
        for (QLabel* label : row->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Not a number \u2014 not applied"))
                return label;
        return nullptr;
    };
    clickInto(field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("abc"));
    clickInto(w.elsewhere);
    EXPECT_TRUE(w.hosts[0].commits.empty());
    EXPECT_TRUE(sameJSON(w.hosts[0].stored(QStringLiteral("columns")), json(2)));
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    ASSERT_NE(caption(), nullptr);
    EXPECT_TRUE(caption()->isVisible());
    const QColor red = caption()->palette().color(QPalette::WindowText);
    // The caption counts as red only if its red channel is more than twice both green and blue.
    EXPECT_GT(red.red(), 2 * std::max(red.green(), red.blue()));
    // Short waits let the window repaint before each screenshot.
    QTest::qWait(50);
    EXPECT_TRUE(GuiTest::saveScreenshot(w.window, QStringLiteral("editor-property-number-refused.png")));
    {
        // The dark palette applies only within these braces.
        GuiTest::PaletteScope dark(GuiTest::darkPalette());
        QTest::qWait(50);
        EXPECT_TRUE(GuiTest::saveScreenshot(w.window, QStringLiteral("editor-property-number-refused-dark.png")));
    }

    clickInto(field);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("3"));
    clickInto(w.elsewhere);
    ASSERT_EQ(w.hosts[0].commits.size(), 1u);
    EXPECT_TRUE(sameJSON(w.hosts[0].stored(QStringLiteral("columns")), json(3)));
    EXPECT_EQ(field->text(), QStringLiteral("3"));
    // The caption may be hidden or removed altogether; either passes.
    EXPECT_FALSE(caption() && caption()->isVisible());
}

// The pop-up choice driven from the keyboard: Default removes the property.
TEST_F(SurfacePropertyRowTest, EnumerationChoice)
{
    RowWindow w;
    const SurfacePropertySpec variant(QStringLiteral("variant"), Kind::enumeration({"a", "b"}), false,
                                      QStringLiteral("Look of the button."));
    // Both rows share one spec. "c" is not among the choices, so it is appended as an extra item;
    // 3 is not text, so that row shows Default.
    SurfacePropertyRow* extra = w.add(variant, json("c"));
    SurfacePropertyRow* number = w.add(variant, json(3));
    ASSERT_TRUE(w.show());
    auto* combo = extra->findChild<QComboBox*>();
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    EXPECT_EQ(items, (QStringList{"Default", "a", "b", "c"}));
    EXPECT_EQ(combo->currentText(), QStringLiteral("c"));
    EXPECT_EQ(number->findChild<QComboBox*>()->currentText(), QStringLiteral("Default"));

    combo->setFocus();
    // Home selects the first item, Default, and commits at once with no focus change. The commit
    // is an empty optional, which removes the key.
    QTest::keyClick(combo, Qt::Key_Home);
    ASSERT_EQ(w.hosts[0].commits.size(), 1u);
    EXPECT_FALSE(w.hosts[0].commits[0].has_value());
    EXPECT_FALSE(w.hosts[0].stored(QStringLiteral("variant")).has_value());
    // The stored "c" is gone, and with it its extra choice.
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Default"));
    // Down moves from Default to "a", which is stored immediately.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_TRUE(sameJSON(w.hosts[0].stored(QStringLiteral("variant")), json("a")));
    EXPECT_EQ(combo->currentText(), QStringLiteral("a"));
}

TEST_F(SurfacePropertyRowTest, ToggleWritesTrueOrNothing)
{
    RowWindow w;
    SurfacePropertyRow* row =
        w.add(SurfacePropertySpec(QStringLiteral("disabled"), Kind::of(Case::boolean)), json("yes"));
    ASSERT_TRUE(w.show());
    auto* toggle = row->findChild<QCheckBox*>();
    EXPECT_TRUE(toggle->text().isEmpty());
    // The stored string "yes" is not the boolean true, so the box starts unchecked.
    EXPECT_FALSE(toggle->isChecked()) << "only true reads as on";
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(sameJSON(w.hosts[0].stored(QStringLiteral("disabled")), json(true)));
    QTest::mouseClick(toggle, Qt::LeftButton);
    // First click stores true; the second commits an empty optional instead of false.
    ASSERT_EQ(w.hosts[0].commits.size(), 2u);
    EXPECT_FALSE(w.hosts[0].commits[1].has_value()) << "off removes the key, never false";
    EXPECT_FALSE(toggle->isChecked());
}

// An array property holding an object: the editor opens with the object, and
// an edit that keeps it an object is refused under the editor.
TEST_F(SurfacePropertyRowTest, JSONEditorRefusesTheWrongContainer)
{
    RowWindow w;
    // The array property starts out holding an object.
    SurfacePropertyRow* row = w.add(SurfacePropertySpec(QStringLiteral("rows"), Kind::of(Case::array)), json{{"a", 1}});
    ASSERT_TRUE(w.show());
    auto* disclosure = row->findChild<QToolButton*>();
    auto* editor = row->findChild<QPlainTextEdit*>();
    EXPECT_EQ(disclosure->text(), QStringLiteral("Configured"));
    EXPECT_FALSE(editor->isVisible());
    QTest::mouseClick(disclosure, Qt::LeftButton);
    ASSERT_TRUE(editor->isVisible());
    // The editor opens on the stored object, printed with a two-space indent.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("{\n  \"a\": 1\n}"));

    QLabel* message = nullptr;
    for (QLabel* label : row->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Expected")) || label->text().startsWith(QStringLiteral("Invalid")))
            message = label;
    // No error is shown while the editor only displays the stored value.
    EXPECT_EQ(message, nullptr);

    clickInto(editor->viewport());
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    // Ctrl+End then Return adds a newline. The text still parses as an object, so the error comes
    // from the container type and not from the JSON syntax.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return row->model().jsonError().has_value(); }));
    EXPECT_EQ(*row->model().jsonError(), QStringLiteral("Expected a JSON array"));
    for (QLabel* label : row->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Expected a JSON array"))
            message = label;
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(w.hosts[0].commits.empty());
    EXPECT_TRUE(sameJSON(w.hosts[0].stored(QStringLiteral("rows")), json{{"a", 1}}));

    // An accepted text, applied as the focus leaves.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("[1, 2]"));
    clickInto(w.elsewhere);
    ASSERT_EQ(w.hosts[0].commits.size(), 1u);
    EXPECT_TRUE(sameJSON(w.hosts[0].stored(QStringLiteral("rows")), json::array({1, 2})));
    // Once a valid array is applied, the error label is hidden.
    EXPECT_FALSE(message->isVisible());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("[1, 2]")) << "the editor keeps the text as typed";
}

// One row of each kind, in light and then dark: the inspector's property section.
TEST_F(SurfacePropertyRowTest, Screenshots)
{
    RowWindow w;
    w.window.resize(320, 330);
    w.elsewhere->hide();
    w.add(SurfacePropertySpec(QStringLiteral("variant"), Kind::enumeration({"primary", "secondary", "ghost"}), false,
                              QStringLiteral("Look of the button.")),
          json("secondary"));
    w.add(SurfacePropertySpec(QStringLiteral("disabled"), Kind::of(Case::boolean), false,
                              QStringLiteral("Greys the control out.")),
          json(true));
    w.add(SurfacePropertySpec(QStringLiteral("columns"), Kind::number(1, 12), false,
                              QStringLiteral("Fixed number of columns.")),
          std::nullopt);
    w.add(SurfacePropertySpec(QStringLiteral("text"), Kind::of(Case::text), true, QStringLiteral("Shown text.")),
          std::nullopt);
    w.add(SurfacePropertySpec(QStringLiteral("value"), Kind::of(Case::textOrNumber), false,
                              QStringLiteral("Current value.")),
          std::nullopt);
    SurfacePropertyRow* rows = w.add(
        SurfacePropertySpec(QStringLiteral("rows"), Kind::of(Case::array), false, QStringLiteral("Table rows.")),
        json{{"name", "Ada"}});
    ASSERT_TRUE(w.show());

    QStringList tips;
    // Direct children only, so the result lists just the rows, in the order they were added.
    for (SurfacePropertyRow* row : w.rowsBox->findChildren<SurfacePropertyRow*>(Qt::FindDirectChildrenOnly))
        tips << row->toolTip();
    // The array row's tooltip is expected to be empty even though its spec has a description.
    EXPECT_EQ(tips, (QStringList{"Look of the button.", "Greys the control out.", "Fixed number of columns.",
                                 "Shown text.", "Current value.", ""}));

    // Opens the editor directly instead of clicking the disclosure button.
    rows->setExpanded(true);
    auto* editor = rows->findChild<QPlainTextEdit*>();
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    // Appending a space makes the stored object be parsed again, which raises the container error,
    // so the screenshot shows the error state.
    QTest::keyClicks(editor, QStringLiteral(" "));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return rows->model().jsonError().has_value(); }));
    QLabel* symbol = nullptr;
    QLabel* message = nullptr;
    for (QLabel* label : rows->findChildren<QLabel*>()) {
        if (SymbolIcon::symbolOf(label) == QStringLiteral("exclamationmark.triangle"))
            symbol = label;
        if (label->text() == QStringLiteral("Expected a JSON array"))
            message = label;
    }
    ASSERT_NE(symbol, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(symbol->isVisible() && message->isVisible());
    ASSERT_TRUE(TestSupport::drainQueue());  // queued layout and restyling done
    EXPECT_TRUE(GuiTest::saveScreenshot(w.window, QStringLiteral("editor-property-rows.png")));

    // The message stays red, in a red that reads on the dark window.
    const QColor lightRed = message->palette().color(QPalette::WindowText);
    {
        GuiTest::PaletteScope dark(GuiTest::darkPalette());
        ASSERT_TRUE(TestSupport::drainQueue());
        const QColor darkRed = message->palette().color(QPalette::WindowText);
        EXPECT_NE(darkRed, lightRed);
        // The dark red must be lighter than the light red while staying red by the same channel
        // test.
        EXPECT_GT(darkRed.lightness(), lightRed.lightness());
        for (const QColor& red : {lightRed, darkRed})
            EXPECT_GT(red.red(), 2 * std::max(red.green(), red.blue()));
        EXPECT_TRUE(GuiTest::saveScreenshot(w.window, QStringLiteral("editor-property-rows-dark.png")));
    }
}

}  // namespace
