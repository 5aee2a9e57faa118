/*
 * Maps a share of elapsed time to a share of finished change along a cubic Bézier. It first solves
 * the curve's x polynomial for its parameter s, by Newton steps and then by bisection if needed,
 * and then evaluates the y polynomial at that s.
 */
#include "ui/animation/EaseOut.h"

#include <algorithm>
#include <cmath>

namespace {

const double control1X = 0.0;
const double control1Y = 0.0;
const double control2X = 0.58;
const double control2Y = 1.0;

// One coordinate of a cubic Bézier whose end points are 0 and 1, so only the two control values
// vary.
double bezier(double s, double c1, double c2)
{
    const double r = 1.0 - s;
    return 3 * r * r * s * c1 + 3 * r * s * s * c2 + s * s * s;
}

// The derivative of bezier() with respect to s, used as the Newton step's slope.
double bezierSlope(double s, double c1, double c2)
{
    const double r = 1.0 - s;
    return 3 * r * r * c1 + 6 * r * s * (c2 - c1) + 3 * s * s * (1.0 - c2);
}

}  // namespace

double easeOut(double progress)
{
    const double x = std::clamp(progress, 0.0, 1.0);
    // The end points map to themselves exactly, with no iteration.
    if (x <= 0.0 || x >= 1.0)
        return x;
    // x(s) rises monotonically, so Newton steps from x itself converge fast;
    // where the slope is flat near s = 0, bisection takes over.
    double s = x;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(s, control1X, control2X) - x;
        if (std::abs(error) < 1e-9)
            return bezier(s, control1Y, control2Y);
        const double slope = bezierSlope(s, control1X, control2X);
        if (std::abs(slope) < 1e-6)
            break;
        s = std::clamp(s - error / slope, 0.0, 1.0);
    }
    // Bisection keeps bezier(low) below x and bezier(high) above it. Sixty halvings shrink the
    // interval far below the 1e-9 tolerance.
    double low = 0.0;
    double high = 1.0;
    s = x;
    for (int i = 0; i < 60; ++i) {
        const double value = bezier(s, control1X, control2X);
        if (std::abs(value - x) < 1e-9)
            break;
        (value < x ? low : high) = s;
        s = (low + high) / 2;
    }
    return bezier(s, control1Y, control2Y);
}

// Worked example: easedShare(0.3, 0.1, 0.4) eases progress 0.5. A zero or negative duration
// becomes a step that reaches 1 at the start.
double easedShare(double seconds, double startSeconds, double durationSeconds)
{
    if (durationSeconds <= 0)
        return seconds >= startSeconds ? 1.0 : 0.0;
    return easeOut((seconds - startSeconds) / durationSeconds);
}
