/*
 * Computes and paints three animated sine waves. points gives each wave's samples from the canvas
 * size and time, and gradientStops gives its rotating colour ramp. draw rasterises every wave
 * column by column into one premultiplied image and paints it once. When the painter rotates,
 * shears, flips or would need an oversized layer, draw hands over to drawStroked, which strokes
 * paths with gradient pens. The fast path copies the stroker's round caps, padded gradients and
 * premultiplied interpolation so both give the same frame.
 */
#include "ui/workspace/ThinkingWave.h"

#include "ui/brand/BrandColor.h"

#include <QDateTime>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ThinkingWave {

QList<QColor> defaultColors()
{
    return {
        brandColor(),  // 174, 27, 199
        QColor::fromRgbF(0.35f, 0.55f, 1.0f),
        QColor::fromRgbF(0.2f, 0.85f, 0.95f),
        QColor::fromRgbF(0.55f, 0.35f, 1.0f),
        QColor::fromRgbF(1.0f, 0.45f, 0.75f),
    };
}

// Heights up to 52 keep scale 1; above that the waves grow in proportion, e.g. h = 104 gives 2.
double scale(double h) { return std::max(h / 52.0, 1.0); }

double midY(double h) { return h / 2.0; }

QList<QPointF> points(int index, double w, double h, double t)
{
    const Wave& wave = waves.at(std::size_t(index));
    const double d = scale(h);
    const double mid = midY(h);
    const double amplitude = wave.amplitude * d;
    QList<QPointF> result;
    // A negative width yields no points; draw returns before using them, and extentAt needs at
    // least one point.
    if (w < 0)
        return result;
    result.reserve(qsizetype(w / 2) + 1);
    // Whole steps of 2 rather than summing, so no rounding drifts past w.
    for (int step = 0; 2.0 * step <= w; ++step) {
        const double x = 2.0 * step;
        // r runs 0..1 across the band, and the max keeps w = 0 from dividing by zero. The sine
        // envelope pins each wave to mid at x = 0 and, when w is even, at x = w. For w = 5 the
        // samples are x = 0, 2, 4.
        const double r = x / std::max(w, 1.0);
        const double envelope = std::sin(std::numbers::pi * r);
        // index * 1.1 offsets the waves from each other, t * speed moves them (wave 1's negative
        // speed runs the other way), and frequency sets the cycles across the band.
        const double phase = index * 1.1 + t * wave.speed + wave.frequency * r * 2.0 * std::numbers::pi;
        result.append(QPointF(x, mid + amplitude * envelope * std::sin(phase)));
    }
    return result;
}

int rotation(int index, double t, int colorCount)
{
    if (colorCount <= 0)
        return 0;
    // Example: t = 10, index 1 and five colours give fmod(16.7, 5) = 1.7, truncated to 1. A
    // negative t gives a negative result, which gradientStops wraps; e.g. −3 becomes ((−3 % 5) +
    // 5) % 5 = 2.
    return int(std::trunc(std::fmod(t * 1.6 + index * 0.7, double(colorCount))));
}

QList<Stop> gradientStops(int index, double t, const QList<QColor>& colors)
{
    const int n = int(colors.size());
    if (n == 0)
        return {};
    // fmod keeps the sign of t; a time before the reference date still picks a colour.
    const int k = ((rotation(index, t, n) % n) + n) % n;
    auto rotated = [&](int j) { return colors.at((k + j) % n); };
    auto withOpacity = [](QColor color, double opacity) {
        color.setAlphaF(float(color.alphaF() * opacity));
        return color;
    };
    // Seven stops: transparent at both ends, rising through shifted colours at 18 % and 85 % to
    // the third colour at full alpha in the middle, so each wave fades out at the canvas edges.
    return {
        {withOpacity(rotated(0), 0.0), 0.0},  {withOpacity(rotated(0), 0.18), 0.1},
        {withOpacity(rotated(1), 0.85), 0.28}, {rotated(2), 0.5},
        {withOpacity(rotated(3), 0.85), 0.72}, {withOpacity(rotated(4), 0.18), 0.9},
        {withOpacity(rotated(4), 0.0), 1.0},
    };
}

namespace {

struct Premultiplied {
    float r = 0, g = 0, b = 0, a = 0;
};

Premultiplied premultiplied(const QColor& color, double opacity)
{
    const float a = float(color.alphaF() * opacity);
    return {float(color.redF()) * a, float(color.greenF()) * a, float(color.blueF()) * a, a};
}

// The gradient's colour at `location`, padded at both ends and interpolated
// between premultiplied stops, as the painter's gradients are.
Premultiplied shade(const QList<Stop>& stops, double location, double opacity)
{
    if (location <= stops.front().location)
        return premultiplied(stops.front().color, opacity);
    for (qsizetype i = 1; i < stops.size(); ++i) {
        const Stop& right = stops.at(i);
        if (location > right.location)
            continue;
        const Stop& left = stops.at(i - 1);
        const double span = right.location - left.location;
        // Coincident stops give f = 1 and take the right stop. Example: location 0.19 between
        // stops at 0.1 and 0.28 gives f = 0.5.
        const float f = span > 0 ? float((location - left.location) / span) : 1.0f;
        const Premultiplied a = premultiplied(left.color, opacity);
        const Premultiplied b = premultiplied(right.color, opacity);
        return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
    }
    return premultiplied(stops.back().color, opacity);
}

// Source-over of `color` at `coverage` onto one premultiplied pixel.
void blend(QRgb& pixel, const Premultiplied& color, float coverage)
{
    const float a = color.a * coverage;
    if (a <= 0)
        return;
    // The pixel keeps 1 − a of itself, and the source adds its premultiplied channels scaled by
    // coverage; each result is rounded and clamped to 0..255.
    const float keep = 1.0f - a;
    auto channel = [&](int dst, float src) {
        return std::clamp(int(std::lround(src * coverage * 255.0f + float(dst) * keep)), 0, 255);
    };
    pixel = qRgba(channel(qRed(pixel), color.r), channel(qGreen(pixel), color.g), channel(qBlue(pixel), color.b),
                  channel(qAlpha(pixel), color.a));
}

// The vertical extent [centre - half, centre + half] of the wave through
// `points`, stroked `halfWidth` either side, at canvas x; false where the
// stroke does not reach.
constexpr int maxLayerSide = 16384;

bool extentAt(const QList<QPointF>& points, double halfWidth, double x, double& centre, double& half)
{
    // Past either end the stroke is a round cap: a circle of radius halfWidth around the end
    // point. At horizontal distance dx its half-height is sqrt(halfWidth² − dx²), and at dx ≥
    // halfWidth the cap no longer reaches.
    auto cap = [&](const QPointF& end) {
        const double dx = x - end.x();
        if (std::abs(dx) >= halfWidth)
            return false;
        centre = end.y();
        half = std::sqrt(halfWidth * halfWidth - dx * dx);
        return true;
    };
    // With a single point, front and back coincide and every x is answered by a cap, so the
    // segment lookup below always has two points.
    if (x <= points.front().x())
        return cap(points.front());
    if (x >= points.back().x())
        return cap(points.back());
    // Points sit at x = 0, 2, 4, … so the segment is found by division.
    const qsizetype k = std::min(qsizetype(x / 2.0), points.size() - 2);
    // Example: x = 5.3 gives k = 2, the segment from x = 4 to x = 6; the min keeps k + 1 a valid
    // index.
    const QPointF& a = points.at(k);
    const QPointF& b = points.at(k + 1);
    const double slope = (b.y() - a.y()) / (b.x() - a.x());
    centre = a.y() + slope * (x - a.x());
    // A band 2·halfWidth thick along a line of this slope spans this much vertically.
    half = halfWidth * std::sqrt(1.0 + slope * slope);
    return true;
}

}  // namespace

void draw(QPainter& painter, const QSizeF& size, double t, const QList<QColor>& colors)
{
    const QTransform device = painter.deviceTransform();
    // Only translation and positive scaling map canvas columns to device columns and rows to rows.
    // Rotation, shear, projection or a flip go to the stroker.
    if (device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0) {
        drawStroked(painter, size, t, colors);
        return;
    }
    const double w = size.width();
    const double h = size.height();
    if (w < 0)
        return;
    const double d = scale(h);
    const double mid = midY(h);
    const double sx = device.m11();
    const double sy = device.m22();
    // Wave 0 swings widest with the thickest line: its reach bounds the layer.
    const double margin = waves[0].lineWidth * d;
    // margin is a full line width, twice the half width, so it covers the round caps past both
    // ends and the stroke beyond each crest. The extra row on each side of the rect absorbs
    // rounding.
    const double reach = waves[0].amplitude * d + margin;
    // Not cut to the device: a widget's painter is redirected into its window,
    // so the device's own size says nothing about where pixels land.
    const QRect layerRect(
        QPoint(int(std::floor(device.dx() - sx * margin)), int(std::floor(device.dy() + sy * (mid - reach))) - 1),
        QPoint(int(std::ceil(device.dx() + sx * (w + margin))), int(std::ceil(device.dy() + sy * (mid + reach))) + 1));
    if (layerRect.isEmpty())
        return;
    if (layerRect.width() > maxLayerSide || layerRect.height() > maxLayerSide) {
        drawStroked(painter, size, t, colors);
        return;
    }
    QImage layer(layerRect.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    for (int i = 0; i < int(waves.size()); ++i) {
        const Wave& wave = waves[std::size_t(i)];
        const QList<QPointF> wavePoints = points(i, w, h, t);
        QList<Stop> stops = gradientStops(i, t, colors);
        if (stops.isEmpty())  // the painter draws a gradient without stops black to white
            stops = {{QColor(Qt::black), 0.0}, {QColor(Qt::white), 1.0}};
        const double halfWidth = wave.lineWidth * d / 2;
        for (int column = 0; column < layer.width(); ++column) {
            const double x = (layerRect.left() + column + 0.5 - device.dx()) / sx;
            double centre = 0;
            double half = 0;
            if (!extentAt(wavePoints, halfWidth, x, centre, half))
                continue;
            // The gradient runs along x from 0 to w, as in drawStroked; a zero width reads its
            // start.
            const Premultiplied color = shade(stops, w > 0 ? x / w : 0.0, wave.opacity);
            const double top = device.dy() + sy * (centre - half) - layerRect.top();
            const double bottom = device.dy() + sy * (centre + half) - layerRect.top();
            const int first = std::max(0, int(std::floor(top)));
            const int last = std::min(layer.height() - 1, int(std::ceil(bottom)) - 1);
            for (int row = first; row <= last; ++row) {
                // Coverage is the part of the row inside the span. Example: top 3.25 and bottom
                // 5.5 cover rows 3, 4 and 5 by 0.75, 1 and 0.5.
                const double coverage = std::min(double(row + 1), bottom) - std::max(double(row), top);
                if (coverage > 0)
                    blend(reinterpret_cast<QRgb*>(layer.scanLine(row))[column], color, float(std::min(coverage, 1.0)));
            }
        }
    }
    // The layer goes onto the target once, pixel for pixel, at the painter's opacity.
    painter.save();
    // With the transform reset, the device transform is only what lies under the painter, such as
    // the pixel ratio. The layer takes that ratio and is placed at its device origin mapped back,
    // so each layer pixel lands on one device pixel.
    painter.resetTransform();
    const QTransform base = painter.deviceTransform();
    layer.setDevicePixelRatio(base.m11());
    painter.drawImage(base.inverted().map(QPointF(layerRect.topLeft())), layer);
    painter.restore();
}

void drawStroked(QPainter& painter, const QSizeF& size, double t, const QList<QColor>& colors)
{
    const double w = size.width();
    const double h = size.height();
    const double d = scale(h);
    const double mid = midY(h);
    const double baseOpacity = painter.opacity();
    for (int i = 0; i < int(waves.size()); ++i) {
        const QList<QPointF> wavePoints = points(i, w, h, t);
        // The path starts at (0, midY), where the first point also lies, so its first segment has
        // no length.
        QPainterPath path(QPointF(0, mid));
        for (const QPointF& point : wavePoints)
            path.lineTo(point);
        QLinearGradient gradient(QPointF(0, mid), QPointF(w, mid));
        for (const Stop& stop : gradientStops(i, t, colors))
            gradient.setColorAt(stop.location, stop.color);
        QPen pen(QBrush(gradient), waves[std::size_t(i)].lineWidth * d, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        // Each wave's opacity multiplies the painter's own, which is put back after the loop.
        painter.setOpacity(baseOpacity * waves[std::size_t(i)].opacity);
        painter.strokePath(path, pen);
    }
    painter.setOpacity(baseOpacity);
}

double referenceSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceEpochOffset;
}

}  // namespace ThinkingWave
