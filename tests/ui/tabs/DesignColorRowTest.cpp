/*
 * Tests a colour row at two levels: DesignColorRowModel, bound to a QString it writes plus a
 * commit callback it calls after each write, and the DesignColorRow widget, whose line edit, reset
 * button, well and optional pop-up drive that model. The fallback function gives the colour the
 * well shows while the bound text names no colour of its own. The model cases call its methods
 * directly and check the text, the commit count, the indicator and the well colour after each
 * step. The widget cases drive the real controls through QTest and save screenshots in the light
 * and dark palettes.
 */
#include "ui/common/GuiTest.h"
#include "ui/tabs/ColorWell.h"
#include "ui/tabs/DesignColorRow.h"
#include "ui/tabs/DesignSystemView.h"

#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Divides each 0-255 channel by 255, so rgb(0x12, 0x34, 0x56) matches the colour the row parses
// from "#123456".
DesignColor rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

class DesignColorRowTest : public ::testing::Test {
protected:
    // The fixture ensures a QApplication exists before any case builds a model or widget.
    void SetUp() override { GuiTest::ensureApplication("test_ui_tabs"); }

    static std::function<QString()> fallback(const char* text)
    {
        // The QString is built once at capture time, so the closure holds its own text and does
        // not depend on the char pointer passed in.
        return [color = QString::fromUtf8(text)] { return color; };
    }
};

}  // namespace

TEST_F(DesignColorRowTest, WritesAndCommits)
{
    // Typing: each keystroke stored as typed, one commit each.
    {
        QString hex;
        int commits = 0;
        // An empty bound text starts the row as "default" with its reset button disabled.
        DesignColorRowModel row(hex, fallback("#FFFFFF"), [&] { ++commits; });
        EXPECT_EQ(row.indicator(), QStringLiteral("default"));
        EXPECT_FALSE(row.resetEnabled());
        // Each edit is stored as typed and commits at once, so three edits give three commits and
        // the half-typed "#12" is kept verbatim.
        for (const char* text : {"#", "#1", "#12"})
            row.textEdited(QString::fromUtf8(text));
        EXPECT_EQ(hex, QStringLiteral("#12"));
        EXPECT_EQ(commits, 3);
        EXPECT_EQ(row.indicator(), QStringLiteral("custom"));
    }
    // A pick writes only when its text differs exactly.
    struct Pick {
        const char* hex;
        const char* stored;
        int commits;
    };
    // The pick is pure red, which the row writes as "#FF0000": the lower-case "#ff0000" differs by
    // case and is overwritten with one commit, while the identical upper-case text is left alone
    // with no commit.
    for (const Pick& p : {Pick{"#ff0000", "#FF0000", 1}, Pick{"#FF0000", "#FF0000", 0}}) {
        SCOPED_TRACE(p.hex);
        QString hex = QString::fromUtf8(p.hex);
        int commits = 0;
        DesignColorRowModel row(hex, fallback("#FFFFFF"), [&] { ++commits; });
        row.pick({1, 0, 0});
        EXPECT_EQ(hex, QString::fromUtf8(p.stored));
        EXPECT_EQ(commits, p.commits);
    }
    // Reset: empty text, the fallback in the well, one commit.
    {
        QString hex = QStringLiteral("#123456");
        int commits = 0;
        DesignColorRowModel row(hex, fallback("#FFFFFF"), [&] { ++commits; });
        // A complete stored hex sets the well before any action.
        EXPECT_EQ(row.pickerColor(), rgb(0x12, 0x34, 0x56));
        // Reset empties the text and commits once, so the well falls back to the fallback's white
        // and the indicator returns to "default".
        row.reset();
        EXPECT_EQ(hex, QString());
        EXPECT_EQ(row.pickerColor(), rgb(255, 255, 255));
        EXPECT_EQ(commits, 1);
        EXPECT_FALSE(row.resetEnabled());
        EXPECT_EQ(row.indicator(), QStringLiteral("default"));
    }
    // The three-way choice, starting from "none".
    {
        QString hex = QStringLiteral("none");
        int commits = 0;
        DesignColorRowModel row(hex, fallback("#D2D2D7"), [&] { ++commits; });
        EXPECT_EQ(row.choice(), DesignColorRowModel::Choice::none);
        // "none" is no hex colour, and the well shows black here rather than the fallback.
        EXPECT_EQ(row.pickerColor(), rgb(0, 0, 0));
        // Choosing custom stores the well's current colour, black, as "#000000".
        row.choose(DesignColorRowModel::Choice::custom);
        EXPECT_EQ(hex, QStringLiteral("#000000"));
        EXPECT_EQ(row.pickerColor(), rgb(0, 0, 0));
        // Choosing the default clears the text; with the custom step that makes two commits.
        row.choose(DesignColorRowModel::Choice::byDefault);
        EXPECT_EQ(hex, QString());
        EXPECT_EQ(commits, 2);
        // The default shows its own colour in the well.
        EXPECT_EQ(row.pickerColor(), rgb(0xD2, 0xD2, 0xD7));
        row.choose(DesignColorRowModel::Choice::none);
        // Going back to none leaves the well on the default's colour.
        EXPECT_EQ(row.pickerColor(), rgb(0xD2, 0xD2, 0xD7));
    }
    // Typed text moves the well once it is a whole colour.
    {
        QString hex;
        DesignColorRowModel row(hex, fallback("#FFFFFF"), [] {});
        // Partial "#12" keeps the fallback, a whole "#123456" moves the well, the over-long
        // "#1234567" and "none" leave it where it was, and clearing returns it to the fallback.
        const std::pair<const char*, DesignColor> steps[] = {
            {"#12", rgb(255, 255, 255)}, {"#123456", rgb(0x12, 0x34, 0x56)}, {"#1234567", rgb(0x12, 0x34, 0x56)},
            {"none", rgb(0x12, 0x34, 0x56)}, {"", rgb(255, 255, 255)}};
        for (const auto& [typed, well] : steps) {
            SCOPED_TRACE(typed);
            row.textEdited(QString::fromUtf8(typed));
            EXPECT_EQ(row.pickerColor(), well);
        }
    }
}

TEST_F(DesignColorRowTest, TheWidgetWritesThroughItsControls)
{
    QString plain;
    // Each bound string starts in a different state: empty for the default row, "none" for the
    // Border row, and a full hex for the custom row.
    QString border = QStringLiteral("none");
    QString custom = QStringLiteral("#123456");
    int commits = 0;
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* defaultRow = new DesignColorRow(QStringLiteral("Header background"), plain, fallback("#FFFFFF"), false,
                                          QStringLiteral("None"), [&] { ++commits; });
    auto* customRow = new DesignColorRow(QStringLiteral("Heading color"), custom, fallback("#FFFFFF"), false,
                                         QStringLiteral("None"), [&] { ++commits; });
    // This row passes true and is the one whose choice() pop-up the test uses; its none option is
    // labelled "Library hairline".
    auto* noneRow = new DesignColorRow(QStringLiteral("Border"), border, fallback("#D2D2D7"), true,
                                       QStringLiteral("Library hairline"), [&] { ++commits; });
    layout->addWidget(defaultRow);
    layout->addWidget(customRow);
    layout->addWidget(noneRow);
    host.resize(460, 140);
    host.show();
    // Waiting for exposure gives the controls real geometry before their widths are checked and
    // screenshots taken.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    EXPECT_EQ(defaultRow->indicator()->text(), QStringLiteral("default"));
    EXPECT_EQ(defaultRow->field()->placeholderText(), QStringLiteral("#Hex"));
    EXPECT_FALSE(defaultRow->resetButton()->isEnabled());
    EXPECT_EQ(defaultRow->resetButton()->toolTip(), QStringLiteral("Reset to default"));
    EXPECT_LE(defaultRow->field()->width(), 92);
    EXPECT_EQ(customRow->indicator()->text(), QStringLiteral("custom"));
    EXPECT_EQ(noneRow->choice()->currentText(), QStringLiteral("Library hairline"));
    EXPECT_EQ(noneRow->choice()->width(), 110);
    for (const bool dark : {false, true}) {
        GuiTest::PaletteScope palette(dark ? GuiTest::darkPalette() : GuiTest::lightPalette());
        EXPECT_TRUE(GuiTest::saveScreenshot(host, dark ? QStringLiteral("design-colour-rows-dark.png")
                                                       : QStringLiteral("design-colour-rows.png")));
    }

    // Typing through the widget commits per keystroke, as in the model: three characters, three
    // commits.
    QTest::keyClicks(defaultRow->field(), QStringLiteral("#12"));
    EXPECT_EQ(plain, QStringLiteral("#12"));
    EXPECT_EQ(commits, 3);
    EXPECT_EQ(defaultRow->indicator()->text(), QStringLiteral("custom"));
    EXPECT_TRUE(defaultRow->resetButton()->isEnabled());

    // The reset click is the fourth commit and puts the well on the white fallback.
    QTest::mouseClick(customRow->resetButton(), Qt::LeftButton);
    EXPECT_EQ(custom, QString());
    EXPECT_EQ(commits, 4);
    EXPECT_EQ(customRow->well()->color(), rgb(255, 255, 255));
    EXPECT_EQ(customRow->indicator()->text(), QStringLiteral("default"));
    EXPECT_FALSE(customRow->resetButton()->isEnabled());

    // "Custom" from the pop-up stores the (black) well colour.
    noneRow->choice()->setFocus();
    // From the none option one step down selects Custom, which stores the black well colour.
    QTest::keyClick(noneRow->choice(), Qt::Key_Down);
    EXPECT_EQ(border, QStringLiteral("#000000"));
    EXPECT_EQ(commits, 5);

    // The well's dialog reports live; the same text again writes nothing.
    QTest::mouseClick(customRow->well(), Qt::LeftButton);
    // Clicking the well opens a colour dialog that must be non-modal and offer no alpha channel.
    QColorDialog* dialog = customRow->well()->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal());
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    // Setting the dialog's colour writes the row at once, without accepting the dialog.
    dialog->setCurrentColor(QColor(255, 0, 0));
    EXPECT_EQ(custom, QStringLiteral("#FF0000"));
    EXPECT_EQ(commits, 6);
    // The same colour a second time adds no commit, since the stored text already matches.
    dialog->setCurrentColor(QColor(255, 0, 0));
    EXPECT_EQ(commits, 6);
    dialog->close();
}

// The rows sit on the sections' base colour: in either palette the colour
// field keeps a visible outline and the pop-up shows its longest option whole.
TEST_F(DesignColorRowTest, FieldOutlineAndChoiceTextReadOnTheSectionColour)
{
    // This text stays "none" across both palettes, because nothing here changes the pop-up.
    QString border = QStringLiteral("none");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        GuiTest::PaletteScope palette(dark ? GuiTest::darkPalette() : GuiTest::lightPalette());
        QWidget section;
        section.setAutoFillBackground(true);
        // The section paints itself in the palette's Base colour, the colour the field outline is
        // measured against.
        section.setBackgroundRole(QPalette::Base);
        auto* layout = new QVBoxLayout(&section);
        auto* row = new DesignColorRow(QStringLiteral("Border"), border, fallback("#D2D2D7"), true,
                                       QStringLiteral("Library hairline"), [] {});
        layout->addWidget(row);
        section.resize(460, 60);
        section.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&section));

        QComboBox* choice = row->choice();
        EXPECT_EQ(choice->width(), 110);
        QStyleOptionComboBox option;
        option.initFrom(choice);
        option.rect = choice->rect();
        // Asks the style for the pop-up's text area, so the check follows each palette's style
        // metrics.
        const QRect text = choice->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, choice);
        // The longest label must fit with two pixels to spare.
        EXPECT_LE(choice->fontMetrics().horizontalAdvance(QStringLiteral("Library hairline")), text.width() - 2);

        const QImage image = section.grab().toImage();
        // The field's top-left is mapped into the section's coordinates so it can be found in the
        // grabbed image.
        const QRect field(row->field()->mapTo(&section, QPoint(0, 0)), row->field()->size());
        const int base = section.palette().color(QPalette::Base).lightness();
        int strongest = 0;
        // Only the two leftmost columns at the field's vertical centre are sampled, where the
        // outline lies; the largest lightness gap from the base must reach 24.
        for (int x = field.left(); x <= field.left() + 1; ++x)
            strongest = qMax(strongest, qAbs(QColor(image.pixel(x, field.center().y())).lightness() - base));
        EXPECT_GE(strongest, 24) << "outline lightness differs from the section by " << strongest;
        EXPECT_TRUE(GuiTest::saveScreenshot(section, dark ? QStringLiteral("design-colour-row-on-section-dark.png")
                                                          : QStringLiteral("design-colour-row-on-section.png")));
    }
}
