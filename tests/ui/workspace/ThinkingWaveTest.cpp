#include "ui/common/GuiTest.h"
#include "ui/workspace/StreamingAnimationView.h"
#include "ui/workspace/ThinkingWave.h"

#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>


namespace {

// The band at the height the overlay uses, the low-band floor and the wave
// formula at chosen points (expected values worked out by hand).
TEST(ThinkingWave, ScaleAmplitudeAndLineFollowTheCanvasHeight)
{
    struct Case {
        double h;
        double d;
    };
    const Case cases[] = {{121.6, 121.6 / 52}, {52, 1}, {51.9, 1}, {10, 1}, {0, 1}, {208, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        EXPECT_DOUBLE_EQ(ThinkingWave::scale(c.h), c.d);
        EXPECT_DOUBLE_EQ(ThinkingWave::midY(c.h), c.h / 2);
    }
    const double d = ThinkingWave::scale(160 * (1 - 2 * ThinkingWave::verticalInset));
    EXPECT_NEAR(d, 2.338, 0.001);
    EXPECT_NEAR(ThinkingWave::waves[0].amplitude * d, 23.4, 0.05);
    EXPECT_NEAR(ThinkingWave::waves[0].lineWidth * d, 6.55, 0.01);
    // Below 52 the bare numbers: 10, 7, 5 high and 2.8, 2, 1.5 wide.
    EXPECT_EQ(ThinkingWave::waves[1].amplitude, 7.0);
    EXPECT_EQ(ThinkingWave::waves[2].lineWidth, 1.5);
    EXPECT_LT(ThinkingWave::waves[1].speed, 0.0);
}

TEST(ThinkingWave, PointsRunInStepsOfTwoAndTaperToTheMiddleLine)
{
    // Width 0: a single point on the middle line (the path's one zero-length segment).
    EXPECT_EQ(ThinkingWave::points(0, 0, 100, 12.5), (QList<QPointF>{QPointF(0, 50)}));
    // An odd width ends at the largest even x below it.
    const QList<QPointF> odd = ThinkingWave::points(1, 7, 100, 3.3);
    ASSERT_EQ(odd.size(), 4);
    EXPECT_EQ(odd.back().x(), 6.0);
    for (int i = 0; i < 3; ++i) {
        for (double t : {0.0, 1.7, 8.123e8}) {
            const QList<QPointF> even = ThinkingWave::points(i, 400, 121.6, t);
            ASSERT_EQ(even.size(), 201);
            EXPECT_EQ(even.front(), QPointF(0, 60.8));
            EXPECT_EQ(even.back().x(), 400.0);
            EXPECT_NEAR(even.back().y(), 60.8, 1e-9);
        }
    }
    // Inside the band: y = midY + A·sin(πr)·sin(i·1.1 + t·s + f·r·2π).
    struct Case {
        int wave;
        double w, h, t, x, y;
    };
    const Case cases[] = {
        {0, 100, 52, 0, 50, 31.877852522924734},
        {1, 100, 52, 1, 26, 29.891745869142298},
        {2, 100, 200, 2, 30, 84.53109168293169},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wave);
        const QList<QPointF> points = ThinkingWave::points(c.wave, c.w, c.h, c.t);
        const QPointF point = points.at(qsizetype(c.x / 2));
        EXPECT_EQ(point.x(), c.x);
        EXPECT_NEAR(point.y(), c.y, 1e-9);
    }
}

TEST(ThinkingWave, ColoursStepByRotationWithSevenStops)
{
    struct Case {
        double t;
        int k0, k1, k2;
    };
    // t·1.6 a multiple of 5: the stored order for waves 0 and 1, one place on for wave 2.
    const Case cases[] = {{0, 0, 0, 1}, {3.125, 0, 0, 1}, {0.625, 1, 1, 2}, {2.5, 4, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(ThinkingWave::rotation(0, c.t, 5), c.k0);
        EXPECT_EQ(ThinkingWave::rotation(1, c.t, 5), c.k1);
        EXPECT_EQ(ThinkingWave::rotation(2, c.t, 5), c.k2);
    }

    const QList<QColor> colors = ThinkingWave::defaultColors();
    ASSERT_EQ(colors.size(), 5);
    EXPECT_EQ(colors[0], QColor::fromRgbF(174 / 255.0f, 27 / 255.0f, 199 / 255.0f));
    // Wave 0 at t = 0.625 starts at colour 1.
    const QList<ThinkingWave::Stop> stops = ThinkingWave::gradientStops(0, 0.625, colors);
    struct Expected {
        float r, g, b, alpha;
        double location;
    };
    const Expected expected[] = {
        {0.35f, 0.55f, 1.0f, 0.0f, 0.0},  {0.35f, 0.55f, 1.0f, 0.18f, 0.1}, {0.2f, 0.85f, 0.95f, 0.85f, 0.28},
        {0.55f, 0.35f, 1.0f, 1.0f, 0.5},  {1.0f, 0.45f, 0.75f, 0.85f, 0.72},
        {174 / 255.0f, 27 / 255.0f, 199 / 255.0f, 0.18f, 0.9}, {174 / 255.0f, 27 / 255.0f, 199 / 255.0f, 0.0f, 1.0},
    };
    ASSERT_EQ(stops.size(), 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(stops[i].color.redF(), expected[i].r, 1e-4);
        EXPECT_NEAR(stops[i].color.greenF(), expected[i].g, 1e-4);
        EXPECT_NEAR(stops[i].color.blueF(), expected[i].b, 1e-4);
        EXPECT_NEAR(stops[i].color.alphaF(), expected[i].alpha, 1e-4);
        EXPECT_DOUBLE_EQ(stops[i].location, expected[i].location);
    }
    EXPECT_TRUE(ThinkingWave::gradientStops(0, 1.0, {}).isEmpty());
}

TEST(ThinkingWave, ClockCountsFromTheReferenceDate)
{
    // Close to now in seconds since 2001; a float could not tell frames apart here.
    const double expected = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
    EXPECT_NEAR(ThinkingWave::referenceSeconds(), expected, 1.0);
}

TEST(ThinkingWave, ViewDrawsTheBandAndStopsItsClockWhenHidden)
{
    GuiTest::ensureApplication("test_ui_workspace");
    StreamingAnimationView view;
    view.resize(560, 200);
    EXPECT_EQ(view.height(), 160);
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    auto* wave = static_cast<ThinkingWaveAnimation*>(view.animation());
    EXPECT_TRUE(wave->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(wave->waveColors(), ThinkingWave::defaultColors());
    EXPECT_FALSE(wave->isRunning());
    view.show();
    EXPECT_TRUE(wave->isRunning());
    view.hide();
    EXPECT_FALSE(wave->isRunning());

    // A frame at a fixed time: coloured strokes inside the inset canvas,
    // nothing in the margins, the middle line crossed at the left end.
    QImage image(560, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        wave->paintFrame(painter, QSizeF(560, 160), 0.625);
    }
    EXPECT_TRUE(image.save(GuiTest::artefactPath(QStringLiteral("thinking-wave.png"))));
    int coloured = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 560; ++x)
            coloured += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
    EXPECT_GT(coloured, 2000);
    for (int x = 0; x < 560; ++x) {
        EXPECT_EQ(image.pixel(x, 2), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(x, 157), qRgb(255, 255, 255));
    }
    // The middle of the band, where the waves swing widest, carries colour.
    bool middleColoured = false;
    for (int y = 19; y < 141; ++y)
        middleColoured = middleColoured || image.pixel(280, y) != qRgb(255, 255, 255);
    EXPECT_TRUE(middleColoured);

    // Painted as a widget does, inside a window and away from its corner.
    QWidget host;
    host.resize(760, 420);
    StreamingAnimationView inside(&host);
    inside.setGeometry(100, 130, 560, 160);
    host.show();
    const QImage shot = host.grab().toImage();
    const QRgb background = shot.pixel(5, 5);
    int inBand = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            inBand += shot.pixel(x, y) != background ? 1 : 0;
    EXPECT_GT(inBand, 2000);
}

}  // namespace

namespace {

// The column rasteriser against the painter's own stroker, on white and at
// the overlay's size, at 1× and 2× device scale: the strokes must land on
// the same pixels in about the same colours.
TEST(ThinkingWave, FastDrawingMatchesTheStrokedFrame)
{
    GuiTest::ensureApplication("test_ui_workspace");
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        auto frame = [&](bool fast) {
            QImage image(int(560 * ratio), int(160 * ratio), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setOpacity(ThinkingWave::overallOpacity);
            painter.translate(33.6, 19.2);
            const QSizeF canvas(492.8, 121.6);
            if (fast)
                ThinkingWave::draw(painter, canvas, 123.4, ThinkingWave::defaultColors());
            else
                ThinkingWave::drawStroked(painter, canvas, 123.4, ThinkingWave::defaultColors());
            return image;
        };
        const QImage fast = frame(true);
        const QImage stroked = frame(false);
        if (ratio == 1.0) {
            EXPECT_TRUE(fast.save(GuiTest::artefactPath(QStringLiteral("thinking-wave-fast.png"))));
            EXPECT_TRUE(stroked.save(GuiTest::artefactPath(QStringLiteral("thinking-wave-stroked.png"))));
        }
        long long difference = 0;
        int inked = 0;
        int inkedBoth = 0;
        for (int y = 0; y < fast.height(); ++y) {
            for (int x = 0; x < fast.width(); ++x) {
                const QRgb a = fast.pixel(x, y);
                const QRgb b = stroked.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
                // A clearly coloured pixel of the reference must be coloured in the fast frame too.
                if (qGray(b) < 230) {
                    ++inked;
                    inkedBoth += a != qRgb(255, 255, 255) ? 1 : 0;
                }
            }
        }
        ASSERT_GT(inked, 1000);
        EXPECT_EQ(inkedBoth, inked);
        const double perPixel = double(difference) / (3.0 * fast.width() * fast.height());
        EXPECT_LT(perPixel, 1.0);
    }
}

}  // namespace
