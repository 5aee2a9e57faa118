/*
 * Built once on first call; every caller gets the same object.
 */
#include "ui/brand/BrandColor.h"

const QColor& brandColor()
{
    static const QColor color = QColor::fromRgb(0xAE, 0x1B, 0xC7);
    return color;
}
