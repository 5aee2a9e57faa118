/*
 * Checks that a ContentUnavailableWidget built from a title, a symbol name and a description gives
 * them back and lays out its "symbol", "title" and "description" labels. The labels must stack top
 * to bottom and sit centred in the widget, with a larger, bold title. The fixture makes sure a
 * QApplication exists and points resource lookup at the test resources while each test runs. The
 * check runs once in a light palette and once in a dark one, and saves a screenshot of each.
 */
#include "GuiTest.h"
#include "common/Platform.h"
#include "support/TestSupport.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/SymbolIcon.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

class ContentUnavailableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiTest::ensureApplication("test_ui_common");
        Platform::setResourcesDirectoryOverride(TestSupport::resourcesDir());
    }
    // An empty value clears the override, so later tests in the program do not see the test
    // resources.
    void TearDown() override { Platform::setResourcesDirectoryOverride({}); }
};

}  // namespace

TEST_F(ContentUnavailableTest, ShowsSymbolTitleAndDescriptionCentred)
{
    for (const bool dark : {false, true}) {
        // The scope restores the previous palette at the end of each pass, so the light pass does
        // not carry into the dark one.
        GuiTest::PaletteScope scope(dark ? GuiTest::darkPalette() : GuiTest::lightPalette());
        ContentUnavailableWidget widget(QStringLiteral("No project selected"), QStringLiteral("doc.text"),
                                        QStringLiteral("Select a project to browse its source files."));
        widget.setAutoFillBackground(true);
        widget.resize(640, 420);
        widget.show();
        // Lets the show and layout events run, so the label geometries read below are settled.
        QApplication::processEvents();

        EXPECT_EQ(widget.title(), QStringLiteral("No project selected"));
        EXPECT_EQ(widget.description(), QStringLiteral("Select a project to browse its source files."));
        EXPECT_EQ(widget.symbolName(), QStringLiteral("doc.text"));
        const auto* symbol = widget.findChild<QLabel*>(QStringLiteral("symbol"));
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(SymbolIcon::symbolOf(symbol), QStringLiteral("doc.text"));
        EXPECT_FALSE(symbol->pixmap().isNull());

        // Symbol over title over description, the group centred both ways.
        const auto* title = widget.findChild<QLabel*>(QStringLiteral("title"));
        const auto* description = widget.findChild<QLabel*>(QStringLiteral("description"));
        ASSERT_TRUE(title && description);
        EXPECT_LT(symbol->geometry().bottom(), title->geometry().top());
        EXPECT_LT(title->geometry().bottom(), description->geometry().top());
        const int groupTop = symbol->geometry().top(), groupBottom = description->geometry().bottom();
        // The gap above the symbol and the gap below the description may differ by at most 3
        // pixels. For example, in the 420-high widget a group from 150 to 268 leaves 150 above and
        // 152 below.
        EXPECT_NEAR(groupTop, widget.height() - groupBottom, 3);
        // The title stands out from the description.
        EXPECT_GT(title->font().pointSizeF(), description->font().pointSizeF());
        EXPECT_TRUE(title->font().bold());
        EXPECT_TRUE(GuiTest::saveScreenshot(widget, dark ? "content-unavailable-dark.png" : "content-unavailable-light.png"));
    }
}
