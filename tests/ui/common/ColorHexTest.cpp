/*
 * Checks ColorHex's two conversions: reading colour text the way a lenient hex scanner does, and
 * writing colours as upper-case hex that round-trips the presets.
 */
#include "ui/common/ColorHex.h"

#include <gtest/gtest.h>

namespace {

DesignColor rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

}  // namespace

TEST(ColorHex, ColourTextReadsAsTheLenientScannerDoes)
{
    struct Case {
        const char* text;
        DesignColor color;
    };
    // The first character is skipped as the '#', so "5b5cf0" reads b5cf0 = 11, 92, 240. Scanning
    // stops at a non-hex digit, giving "#12g456" → 0x12.
    const Case cases[] = {
        {"#5b5cf0", rgb(91, 92, 240)},
        {"5b5cf0", rgb(11, 92, 240)},
        {"", rgb(0, 0, 0)},
        {"#zz0000", rgb(0, 0, 0)},
        {"none", rgb(0, 0, 0)},
        {"# 0x12", rgb(0, 0, 18)},
        {"#1ff0000", rgb(255, 0, 0)},
        {"#12g456", rgb(0, 0, 0x12)},
        {"#FFFFFFFFFFFFFFFFFFFF", rgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DesignColor read = ColorHex::colorFromHex(QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(read.red, c.color.red);
        EXPECT_DOUBLE_EQ(read.green, c.color.green);
        EXPECT_DOUBLE_EQ(read.blue, c.color.blue);
    }
}

TEST(ColorHex, ColoursWriteAsUpperCaseTextWithoutClamping)
{
    EXPECT_EQ(ColorHex::hexFromColor({0.5, 0.5, 0.5}), QStringLiteral("#808080"));
    // 1.2 × 255 = 306 = 0x132 is written unclamped, giving three digits for red.
    EXPECT_EQ(ColorHex::hexFromColor({1.2, 0, 1}), QStringLiteral("#13200FF"));
    for (const char* preset : {"#5b5cf0", "#0f7449", "#b45309", "#be3455", "#0e7490", "#6d28d9"}) {
        SCOPED_TRACE(preset);
        const QString text = QString::fromUtf8(preset);
        EXPECT_EQ(ColorHex::hexFromColor(ColorHex::colorFromHex(text)), text.toUpper());
    }
}
