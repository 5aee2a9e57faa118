/*
 * Checks AboutLogoEffectModifier's show effect. The static appearance() is checked against worked
 * values at fixed times, and the widget is rendered against FakeAnimationClock at the start and
 * end of the effect. The effect is expected to fade the logo in, grow it from 0.94 scale and raise
 * a brand-coloured glow, and to replay from invisible on each show. This includes the shared About
 * window's "AboutLogo" child on every opening.
 */
#include "support/FakeAnimationClock.h"
#include "support/WebPageTesting.h"
#include "ui/brand/AboutLogoEffectModifier.h"
#include "services/AboutWindowController.h"
#include "ui/brand/BrandColor.h"

#include <QDir>

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

QImage grabbed(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// The highest alpha over all pixels; 0 means the grab is fully transparent.
int strongestAlpha(const QImage& image)
{
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            strongest = std::max(strongest, qAlpha(image.pixel(x, y)));
    return strongest;
}

class AboutLogoEffect : public ::testing::Test {
protected:
    // Web pages are not needed here, but this provides the application the widgets need.
    void SetUp() override { WebPageTesting::application(); }
};

TEST(BrandColor, IsAE1BC7Opaque)
{
    EXPECT_EQ(brandColor().rgba(), qRgba(0xAE, 0x1B, 0xC7, 0xFF));
    EXPECT_EQ(brandColor().spec(), QColor::Rgb);
}

TEST_F(AboutLogoEffect, AppearanceOverTheEffect)
{
    struct Case {
        double seconds;
        double opacity;
        double scale;
        double glowAlpha;
        double glowRadius;
    };
    // Ease-out (0, 0, 0.58, 1) over 0.45 s; at 0.2 s the eased share is 0.62298.
    const Case cases[] = {
        {0.0, 0, 0.94, 0, 0},
        {0.2, 0.622981, 0.977379, 0.16 * 0.622981, 6 * 0.622981},
        {0.45, 1, 1, 0.16, 6},
        {3.0, 1, 1, 0.16, 6},
    };
    // At 0.2 s the scale is 0.94 + 0.06 × 0.622981 = 0.977379, and the glow is 0.16 and 6 scaled
    // by the same share. At 3.0 s the values stay at their end values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const AboutLogoEffectModifier::Appearance a = AboutLogoEffectModifier::appearance(c.seconds);
        EXPECT_NEAR(a.opacity, c.opacity, 1e-5);
        EXPECT_NEAR(a.scale, c.scale, 1e-5);
        EXPECT_NEAR(a.glowColor.alphaF(), c.glowAlpha, 1e-3);
        EXPECT_NEAR(a.glowRadius, c.glowRadius, 1e-5);
        EXPECT_EQ(a.glowOffset, QPointF(0, 1));
        // Only the glow's strength changes, never its hue.
        EXPECT_EQ(a.glowColor.rgb(), brandColor().rgb());
    }
}

TEST_F(AboutLogoEffect, EveryShowFadesGrowsAndGlowsInFromInvisible)
{
    FakeAnimationClock clock;
    QPixmap square(40, 40);
    square.fill(Qt::white);
    AboutLogoEffectModifier logo(square);
    logo.setAttribute(Qt::WA_DontShowOnScreen);
    logo.resize(logo.sizeHint());
    // A 40x40 image in a 60x60 widget leaves a 10-pixel margin on each side for the glow.
    ASSERT_EQ(logo.size(), QSize(60, 60));

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        logo.show();
        EXPECT_EQ(strongestAlpha(grabbed(logo)), 0) << "starts fully transparent";
        const AboutLogoEffectModifier::Appearance start = logo.currentAppearance();
        EXPECT_DOUBLE_EQ(start.scale, 0.94);
        EXPECT_DOUBLE_EQ(start.glowRadius, 0);

        // 450 ms is the whole effect, so the grab below is the end state.
        clock.advance(450);
        const QImage done = grabbed(logo);
        // The image at full size and strength: its square spans 10…49.
        EXPECT_EQ(done.pixel(10, 10), qRgba(255, 255, 255, 255));
        EXPECT_EQ(done.pixel(49, 49), qRgba(255, 255, 255, 255));
        // Around it the glow: brand-coloured, a little stronger below (offset 1 down), fading outwards.
        const QColor below = done.pixelColor(30, 51);
        const QColor above = done.pixelColor(30, 8);
        EXPECT_GT(below.alpha(), above.alpha());
        EXPECT_GT(above.alpha(), done.pixelColor(30, 2).alpha());
        // 0.16 × 255 = 40.8, so the glow's alpha must be at most 40.
        EXPECT_LT(below.alpha(), int(0.16 * 255) + 1);
        EXPECT_NEAR(below.hueF(), brandColor().hueF(), 0.01);
        EXPECT_NEAR(below.saturationF(), brandColor().saturationF(), 0.05);
        logo.hide();
        // Hidden, then time passes, so the second round must start again from transparent.
        clock.advance(1000);
    }
}

TEST_F(AboutLogoEffect, AboutWindowReplaysTheEffectOnEveryOpening)
{
    FakeAnimationClock clock;
    AboutWindowController& about = AboutWindowController::shared();
    // Found by object name inside the shared About window.
    auto* logo = about.window()->findChild<AboutLogoEffectModifier*>(QStringLiteral("AboutLogo"));
    ASSERT_TRUE(logo);
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        about.showWindow();
        EXPECT_EQ(strongestAlpha(grabbed(*logo)), 0);
        clock.advance(450);
        const QImage done = grabbed(*logo);
        // The maker's logo is drawn at full strength again: its letters are opaque.
        EXPECT_EQ(strongestAlpha(done), 255);
        if (opening == 1) {
            const QString folder = QStringLiteral(VARNELITH_BINARY_DIR "/test-artefacts");
            QDir().mkpath(folder);
            EXPECT_TRUE(about.window()->grab().save(folder + QStringLiteral("/about-logo.png")));
        }
        about.window()->close();
        clock.advance(1000);
    }
}

}  // namespace
