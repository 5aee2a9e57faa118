#pragma once

#include <QSizeF>

// The sizes of the launch animation's ring, fixed for one layout.
struct LaunchAnimationMetrics {
    double ringDiameter = 140; // also the side of the ripple's frame
    double strokeWidth = 3;
    double expansionScale = 3.6;

    // From the overlay's laid-out size when it is wider than 1, else from the
    // size of the screen area it was built for (a first layout may report 0
    // or 1 before the window has its size).
    static LaunchAnimationMetrics forSize(const QSizeF& laidOut, const QSizeF& screenSize);

    bool operator==(const LaunchAnimationMetrics&) const = default;
};
