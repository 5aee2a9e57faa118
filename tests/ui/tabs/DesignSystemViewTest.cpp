/*
 * Tests the whole design form, DesignSystemView, once through FormHost, which owns a DesignSystem
 * record and keeps every record the form reports in order, and once inside DesignTabView against
 * the editor state. The cases check which sections and controls each mode builds, how many reports
 * opening, swatches, reset, pickers and the accent field send and in what order, how each colour
 * well follows typed text and the accent, and that a swatch tapped in the design tab reaches the
 * project's design-system.json and reloads the preview once. settle() runs pending events so that
 * queued change handlers have reported before the assertions.
 */
#include "state/PreviewSession.h"
#include "state/EditorStateFixture.h"
#include "ui/common/ColorHex.h"
#include "ui/common/GuiTest.h"
#include "ui/tabs/AccentSwatchGrid.h"
#include "ui/tabs/ColorWell.h"
#include "ui/tabs/DesignColorRow.h"
#include "ui/tabs/DesignSystemView.h"
#include "ui/workspace/DesignTabView.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

namespace {

class DesignSystemViewTest : public EditorStateTest {
protected:
    void SetUp() override
    {
        // The application is ensured before the editor state fixture sets up.
        GuiTest::ensureApplication("test_ui_tabs");
        EditorStateTest::SetUp();
    }

    // Lets the queued change handlers run.
    static void settle() { QCoreApplication::processEvents(); }

    static void tapSwatch(DesignSystemView& form, const QString& preset)
    {
        // The preset must be one of DesignChangeEngine::accentPresets(); its position in that list
        // selects the swatch rectangle whose centre is clicked.
        const int index = int(DesignChangeEngine::accentPresets().indexOf(preset));
        QTest::mouseClick(form.swatches(), Qt::LeftButton, {}, form.swatches()->swatchRect(index).center());
    }

    static QStringList accents(const QList<DesignSystem>& calls)
    {
        // Collects the accent of each reported record, in report order.
        QStringList out;
        for (const DesignSystem& call : calls)
            out << call.accent;
        return out;
    }
};

// A host like the Settings window's: a record of its own and a recorder.
struct FormHost {
    // design and calls are declared before form, so both exist by the time the form is built with
    // a reference to design and a callback that appends to calls.
    explicit FormHost(const DesignSystem& start, DesignSystemView::Mode mode = DesignSystemView::Mode::project)
        : design(start), form(mode, design, [this](const DesignSystem& record) { calls.append(record); })
    {
        form.resize(640, 900);
    }
    DesignSystem design;
    QList<DesignSystem> calls;
    DesignSystemView form;
};

}  // namespace

TEST_F(DesignSystemViewTest, TheFormShowsEverySectionAsPerMode)
{
    struct Case {
        DesignSystemView::Mode mode;
        const char* title;
        const char* footer;
    };
    // The title and the Look & feel footer text are the only differences checked between the two
    // modes.
    const Case cases[] = {
        {DesignSystemView::Mode::project, "Design System",
         "Applied to this project's pages. The preview reloads automatically."},
        {DesignSystemView::Mode::globalDefaults, "Default Design System",
         "Defaults for every new project. Existing projects keep their own design — change it in the project's "
         "Design tab."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FormHost host(DesignSystem(), c.mode);
        EXPECT_EQ(host.form.titleLabel()->text(), QString::fromUtf8(c.title));
        // Asserted first so that a missing footer fails here rather than dereferencing null.
        ASSERT_NE(host.form.footer(QStringLiteral("Look & feel")), nullptr);
        EXPECT_EQ(host.form.footer(QStringLiteral("Look & feel"))->text(), QString::fromUtf8(c.footer));
    }

    FormHost host{DesignSystem()};
    const std::pair<const char*, QStringList> pickers[] = {
        {"Material", {"Solid", "Liquid", "Minimal", "Relief"}},
        {"Appearance", {"Automatic", "Light", "Dark"}},
        {"Corners", {"Small", "Medium", "Large"}},
        {"Density", {"Compact", "Standard", "Comfortable"}},
        {"Font", {"System", "Rounded", "Serif"}},
    };
    // Every label of every picker must resolve to an option button.
    for (const auto& [picker, labels] : pickers)
        for (const QString& label : labels)
            EXPECT_NE(host.form.option(QString::fromUtf8(picker), label), nullptr) << picker << " " << label.toStdString();
    // Eleven colour rows, each found by section and title.
    const std::pair<const char*, const char*> rows[] = {
        {"Header", "Header background"}, {"Header", "Header text"},
        {"Primary button", "Background"}, {"Primary button", "Label color"},
        {"Secondary button", "Background"}, {"Secondary button", "Label color"},
        {"Secondary button", "Border"}, {"Surfaces & text", "Page background"},
        {"Surfaces & text", "Card background"}, {"Surfaces & text", "Link color"},
        {"Surfaces & text", "Heading color"},
    };
    for (const auto& [section, title] : rows)
        EXPECT_NE(host.form.colorRow(QString::fromUtf8(section), QString::fromUtf8(title)), nullptr) << title;
    // Only the secondary button's Border row is expected to offer the choice pop-up.
    EXPECT_NE(host.form.colorRow(QStringLiteral("Secondary button"), QStringLiteral("Border"))->choice(), nullptr);
    ASSERT_NE(host.form.buttonCorners(QStringLiteral("Secondary button")), nullptr);
    // Pill is the fifth corner entry, which the picker case reaches with four Down presses.
    EXPECT_EQ(host.form.buttonCorners(QStringLiteral("Secondary button"))->itemText(4), QStringLiteral("Pill"));
}

TEST_F(DesignSystemViewTest, ControlsReportTheRecordInOrder)
{
    // Opening.
    const std::pair<const char*, QStringList> openings[] = {
        {"#ff8800", {"#FF8800"}}, {"#5B5CF0", {}}, {"", {"#000000"}}};
    for (const auto& [accent, reported] : openings) {
        SCOPED_TRACE(accent);
        DesignSystem start;
        start.accent = QString::fromUtf8(accent);
        FormHost host(start);
        host.form.show();
        settle();
        EXPECT_EQ(accents(host.calls), reported);
        // The accent field shows the reported text where there was one, otherwise the accent as
        // given.
        EXPECT_EQ(host.form.accentField()->text(), reported.isEmpty() ? QString::fromUtf8(accent) : reported.first());
    }

    // A swatch: the preset as listed, then its upper-case form; ringed both times.
    {
        FormHost host{DesignSystem()};
        host.form.show();
        settle();
        const int index = int(DesignChangeEngine::accentPresets().indexOf(QStringLiteral("#be3455")));
        tapSwatch(host.form, QStringLiteral("#be3455"));
        // The swatch is ringed as soon as it is clicked, before the queued handlers run.
        EXPECT_TRUE(host.form.swatches()->ringed(index));
        settle();
        // One swatch gives two reports: the preset as listed, then its upper-case form.
        EXPECT_EQ(accents(host.calls), QStringList({QStringLiteral("#be3455"), QStringLiteral("#BE3455")}));
        EXPECT_TRUE(host.form.swatches()->ringed(index));
        // The ring stays on the tapped swatch and swatch 0 is not ringed.
        EXPECT_FALSE(host.form.swatches()->ringed(0));
        EXPECT_EQ(host.form.accentWell()->color(), ColorHex::colorFromHex(QStringLiteral("#be3455")));
    }

    // Reset from a green accent and a liquid material.
    {
        DesignSystem start;
        start.accent = QStringLiteral("#0F7449");
        start.material = DesignSystem::Material::liquid;
        FormHost host(start);
        host.form.show();
        settle();
        host.calls.clear();  // opening wrote the well's text, as the accent rule does
        // The reset button is found by its object name, ResetDesign.
        QTest::mouseClick(host.form.findChild<QAbstractButton*>(QStringLiteral("ResetDesign")), Qt::LeftButton);
        settle();
        DesignSystem upper;
        upper.accent = QStringLiteral("#5B5CF0");
        // Reset reports two default records and then one with only the accent changed to upper
        // case.
        EXPECT_EQ(host.calls, QList<DesignSystem>({DesignSystem(), DesignSystem(), upper}));
        // The Material picker returns to Solid after the reset.
        EXPECT_TRUE(host.form.option(QStringLiteral("Material"), QStringLiteral("Solid"))->isChecked());
    }

    // Pickers: "Pill" once; the option already selected, nothing.
    {
        FormHost host{DesignSystem()};
        host.form.show();
        settle();
        QComboBox* corners = host.form.buttonCorners(QStringLiteral("Secondary button"));
        corners->setFocus();
        // Four Down presses from the first corner entry reach Pill.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(corners, Qt::Key_Down);
        settle();
        ASSERT_EQ(host.calls.size(), 1);
        EXPECT_EQ(host.calls[0].secondaryButton.corners, ButtonDesign::Corners::pill);
        // Standard is the density already selected, so clicking it reports nothing; Compact is a
        // change and gives the second report.
        QTest::mouseClick(host.form.option(QStringLiteral("Density"), QStringLiteral("Standard")), Qt::LeftButton);
        settle();
        EXPECT_EQ(host.calls.size(), 1);
        QTest::mouseClick(host.form.option(QStringLiteral("Density"), QStringLiteral("Compact")), Qt::LeftButton);
        settle();
        ASSERT_EQ(host.calls.size(), 2);
        EXPECT_EQ(host.calls[1].density, DesignSystem::Density::compact);
    }

    // The accent field: typed, then Return, one report; the well shows the
    // typed colour once it is one.
    {
        FormHost host{DesignSystem()};
        host.form.show();
        settle();
        // Selecting all first makes the typed text replace the accent instead of adding to it.
        host.form.accentField()->selectAll();
        QTest::keyClicks(host.form.accentField(), QStringLiteral("#112233"));
        // Typing alone reports nothing; Return ends editing and sends the single report.
        EXPECT_TRUE(host.calls.isEmpty());
        QTest::keyClick(host.form.accentField(), Qt::Key_Return);
        settle();
        EXPECT_EQ(accents(host.calls), QStringList({QStringLiteral("#112233")}));
        EXPECT_EQ(host.form.accentWell()->color(), ColorHex::colorFromHex(QStringLiteral("#112233")));
    }
}

// A well shows the colour its row stands for: a complete typed colour at
// once, the default's colour when the text is cleared, and in the rows that
// default to the accent, the accent of the moment.
TEST_F(DesignSystemViewTest, WellsFollowTypedColoursAndTheAccent)
{
    FormHost host{DesignSystem()};
    host.form.show();
    settle();
    const auto colour = [](const char* hex) { return ColorHex::colorFromHex(QString::fromUtf8(hex)); };
    DesignColorRow* header = host.form.colorRow(QStringLiteral("Header"), QStringLiteral("Header background"));
    DesignColorRow* primary = host.form.colorRow(QStringLiteral("Primary button"), QStringLiteral("Background"));
    DesignColorRow* link = host.form.colorRow(QStringLiteral("Surfaces & text"), QStringLiteral("Link color"));
    ASSERT_NE(header, nullptr);
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(link, nullptr);

    struct Step {
        const char* name;
        std::function<void()> act;
        DesignColor header, primary, link;
    };
    // The steps build on each other: "#0F74" is half a colour, the added "49" completes "#0F7449",
    // clearing brings back white, and swatches and a typed accent move only the rows that follow
    // the accent.
    const Step steps[] = {
        {"opened", [] {}, colour("#FFFFFF"), colour("#5b5cf0"), colour("#5b5cf0")},
        {"half a colour typed moves nothing", [&] { QTest::keyClicks(header->field(), QStringLiteral("#0F74")); },
         colour("#FFFFFF"), colour("#5b5cf0"), colour("#5b5cf0")},
        {"the colour typed whole", [&] { QTest::keyClicks(header->field(), QStringLiteral("49")); }, colour("#0F7449"),
         colour("#5b5cf0"), colour("#5b5cf0")},
        {"cleared: the default's colour",
         [&] {
             header->field()->selectAll();
             QTest::keyClick(header->field(), Qt::Key_Backspace);
         },
         colour("#FFFFFF"), colour("#5b5cf0"), colour("#5b5cf0")},
        {"a swatch moves the accent rows", [&] { tapSwatch(host.form, QStringLiteral("#be3455")); }, colour("#FFFFFF"),
         colour("#be3455"), colour("#be3455")},
        {"a typed accent too",
         [&] {
             host.form.accentField()->selectAll();
             // The accent wells move while the accent is still being typed, without Return.
             QTest::keyClicks(host.form.accentField(), QStringLiteral("#0e7490"));
         },
         colour("#FFFFFF"), colour("#0e7490"), colour("#0e7490")},
        {"a row's own colour stays its own", [&] { QTest::keyClicks(link->field(), QStringLiteral("#222222")); },
         colour("#FFFFFF"), colour("#0e7490"), colour("#222222")},
        {"and keeps it when the accent moves", [&] { tapSwatch(host.form, QStringLiteral("#6d28d9")); },
         colour("#FFFFFF"), colour("#6d28d9"), colour("#222222")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Each step acts, settles, then checks all three wells, so a step that moves the wrong row
        // also fails.
        step.act();
        settle();
        EXPECT_EQ(header->well()->color(), step.header);
        EXPECT_EQ(primary->well()->color(), step.primary);
        EXPECT_EQ(link->well()->color(), step.link);
    }
    for (const bool dark : {false, true}) {
        GuiTest::PaletteScope palette(dark ? GuiTest::darkPalette() : GuiTest::lightPalette());
        // Screenshots are saved after the last step, in both palettes.
        EXPECT_TRUE(GuiTest::saveScreenshot(host.form, dark ? QStringLiteral("design-wells-follow-dark.png")
                                                            : QStringLiteral("design-wells-follow.png")));
    }
}

TEST_F(DesignSystemViewTest, AccentRowsFallBackToTheCurrentAccent)
{
    DesignSystem start;
    start.accent = QStringLiteral("#0e7490");
    // Both accent rows start with colours of their own, so each reset must switch the well to the
    // accent.
    start.primaryButton.background = QStringLiteral("#111111");
    start.linkColor = QStringLiteral("#222222");
    FormHost host(start);
    host.form.show();
    settle();
    const std::pair<const char*, const char*> accentRows[] = {{"Primary button", "Background"},
                                                              {"Surfaces & text", "Link color"}};
    for (const auto& [section, title] : accentRows) {
        SCOPED_TRACE(title);
        DesignColorRow* row = host.form.colorRow(QString::fromUtf8(section), QString::fromUtf8(title));
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row->resetButton(), Qt::LeftButton);
        // After its reset a row's well shows the current accent, "#0e7490", and its field is
        // empty.
        EXPECT_EQ(row->well()->color(), ColorHex::colorFromHex(QStringLiteral("#0e7490")));
        EXPECT_EQ(row->field()->text(), QString());
    }
    EXPECT_EQ(host.calls.size(), 3);  // the accent rewritten on opening, then one per reset
}

TEST_F(DesignSystemViewTest, TheDesignTabSavesASwatchAndReloadsOnce)
{
    const AppProject project = open(QStringLiteral("Shop"));
    const QString file = project.path() + QStringLiteral("/assets/design-system.json");
    int reloads = 0;
    // Counts preview reloads across both palette passes.
    QObject::connect(&state->preview(), &PreviewSession::reloadIDChanged, [&] { ++reloads; });
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        GuiTest::PaletteScope palette(dark ? GuiTest::darkPalette() : GuiTest::lightPalette());
        DesignTabView tab(*state);
        tab.resize(680, 1250);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        settle();
        const int before = reloads;
        // Each pass taps a different preset, so the second is a real change rather than a repeat
        // of the first.
        tapSwatch(*tab.form(), dark ? QStringLiteral("#0e7490") : QStringLiteral("#be3455"));
        settle();
        const QString expected = dark ? QStringLiteral("#0E7490") : QStringLiteral("#BE3455");
        EXPECT_EQ(state->projectDesign().accent, expected);
        // The upper-case accent is what the saved design file holds.
        EXPECT_TRUE(TestSupport::readFile(file).contains(expected.toUtf8()));
        // Waits up to ten seconds for the reload task to finish; the swatch reports twice, yet the
        // preview must reload only once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state->hasDesignReloadTask(); }, 10000));
        EXPECT_EQ(reloads, before + 1);
        EXPECT_TRUE(GuiTest::saveScreenshot(tab, dark ? QStringLiteral("design-project-dark.png")
                                                      : QStringLiteral("design-project.png")));
    }
}
