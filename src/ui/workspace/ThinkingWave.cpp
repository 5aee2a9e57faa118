#include "ui/workspace/ThinkingWave.h"

#include "ui/brand/BrandColor.h"

#include <QDateTime>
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

double scale(double h) { return std::max(h / 52.0, 1.0); }

double midY(double h) { return h / 2.0; }

QList<QPointF> points(int index, double w, double h, double t)
{
    const Wave& wave = waves.at(std::size_t(index));
    const double d = scale(h);
    const double mid = midY(h);
    const double amplitude = wave.amplitude * d;
    QList<QPointF> result;
    if (w < 0)
        return result;
    result.reserve(qsizetype(w / 2) + 1);
    // Whole steps of 2 rather than summing, so no rounding drifts past w.
    for (int step = 0; 2.0 * step <= w; ++step) {
        const double x = 2.0 * step;
        const double r = x / std::max(w, 1.0);
        const double envelope = std::sin(std::numbers::pi * r);
        const double phase = index * 1.1 + t * wave.speed + wave.frequency * r * 2.0 * std::numbers::pi;
        result.append(QPointF(x, mid + amplitude * envelope * std::sin(phase)));
    }
    return result;
}

int rotation(int index, double t, int colorCount)
{
    if (colorCount <= 0)
        return 0;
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
    return {
        {withOpacity(rotated(0), 0.0), 0.0},  {withOpacity(rotated(0), 0.18), 0.1},
        {withOpacity(rotated(1), 0.85), 0.28}, {rotated(2), 0.5},
        {withOpacity(rotated(3), 0.85), 0.72}, {withOpacity(rotated(4), 0.18), 0.9},
        {withOpacity(rotated(4), 0.0), 1.0},
    };
}

void draw(QPainter& painter, const QSizeF& size, double t, const QList<QColor>& colors)
{
    const double w = size.width();
    const double h = size.height();
    const double d = scale(h);
    const double mid = midY(h);
    const double baseOpacity = painter.opacity();
    for (int i = 0; i < int(waves.size()); ++i) {
        const QList<QPointF> wavePoints = points(i, w, h, t);
        QPainterPath path(QPointF(0, mid));
        for (const QPointF& point : wavePoints)
            path.lineTo(point);
        QLinearGradient gradient(QPointF(0, mid), QPointF(w, mid));
        for (const Stop& stop : gradientStops(i, t, colors))
            gradient.setColorAt(stop.location, stop.color);
        QPen pen(QBrush(gradient), waves[std::size_t(i)].lineWidth * d, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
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
