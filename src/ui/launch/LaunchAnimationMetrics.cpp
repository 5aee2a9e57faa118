/*
 * Derives the ring's sizes from the smaller side of the overlay, or of the screen area, with
 * floors of 140 and 3.
 */
#include "ui/launch/LaunchAnimationMetrics.h"

#include <algorithm>

LaunchAnimationMetrics LaunchAnimationMetrics::forSize(const QSizeF& laidOut, const QSizeF& screenSize)
{
    const QSizeF size = laidOut.width() > 1 ? laidOut : screenSize;
    const double smaller = std::min(size.width(), size.height());
    LaunchAnimationMetrics metrics;
    // A 1920×1080 area gives a diameter of 0.24 × 1080 = 259.2 and a stroke of 4.86; at or below 1
    // the defaults stay.
    if (smaller > 1) {
        metrics.ringDiameter = std::max(140.0, 0.24 * smaller);
        metrics.strokeWidth = std::max(3.0, 0.0045 * smaller);
    }
    return metrics;
}
