#pragma once

#include <QColor>

// The application's brand colour, sRGB #AE1BC7 at full opacity: the launch
// ring, the About logo's glow and the first wave of the preview's thinking
// animation draw with it.
const QColor& brandColor();
