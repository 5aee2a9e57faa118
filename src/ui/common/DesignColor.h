#pragma once

// An sRGB colour as the design form keeps it: three channels that are never
// clamped, so a value read from text survives the trip back to text.
struct DesignColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    bool operator==(const DesignColor&) const = default;
};
