#pragma once

#include "ui/common/GuiTest.h"

#include <QString>
#include <functional>

// Runs `take` in the light and then in the dark palette, with the ending of
// its screenshots' file names (".png" or "-dark.png").
inline void inLightAndDark(const std::function<void(const QString& ending)>& take)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        GuiTest::PaletteScope palette(dark ? GuiTest::darkPalette() : GuiTest::lightPalette());
        take(dark ? QStringLiteral("-dark.png") : QStringLiteral(".png"));
    }
}
