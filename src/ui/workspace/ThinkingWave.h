#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSizeF>

#include <array>

class QPainter;

// The thinking-wave drawing as pure functions of the canvas size and the
// clock, so the shapes and colours can be checked without a widget.
namespace ThinkingWave {

struct Wave {
    double amplitude;  // in units of the band scale
    double frequency;  // cycles across the band
    double speed;      // radians per second
    double opacity;
    double lineWidth;  // in units of the band scale
};

// Wave 1 travels the other way from waves 0 and 2.
inline constexpr std::array<Wave, 3> waves{{
    {10.0, 2.2, 2.8, 0.55, 2.8},
    {7.0, 2.8, -3.4, 0.38, 2.0},
    {5.0, 3.6, 4.2, 0.26, 1.5},
}};

// The five colours the overlay draws with, in their stored order.
QList<QColor> defaultColors();

// The band scale: h / 52, never below 1.
double scale(double h);
double midY(double h);
// The points of wave `index`, x = 0, 2, 4, … while x ≤ w (one point at (0, midY) for w = 0).
QList<QPointF> points(int index, double w, double h, double t);

struct Stop {
    QColor color;  // with its opacity in the alpha channel
    double location;
};
// How far the colour list is rotated for wave `index` at time t.
int rotation(int index, double t, int colorCount);
// The seven stops of wave `index` at time t; empty without colours.
QList<Stop> gradientStops(int index, double t, const QList<QColor>& colors);

// Draws one frame into a canvas of `size` at the painter's origin: each wave
// stroked with its gradient, round caps and joins, at its own opacity. While
// the painter only moves and scales, the strokes are rasterised column by
// column into one layer and blended once; other transforms use `drawStroked`.
void draw(QPainter& painter, const QSizeF& size, double t, const QList<QColor>& colors);
// The same frame through the painter's own stroker: the reference the fast
// path is held against, several times slower (a gradient pen on many spans).
void drawStroked(QPainter& painter, const QSizeF& size, double t, const QList<QColor>& colors);

// Seconds since 2001-01-01 00:00:00 UTC: the clock the phases run on.
double referenceSeconds();
inline constexpr double referenceEpochOffset = 978307200.0;

// Insets of the canvas inside the view, as fractions of its width and height.
inline constexpr double horizontalInset = 0.06;
inline constexpr double verticalInset = 0.12;
inline constexpr double overallOpacity = 0.72;

}  // namespace ThinkingWave
