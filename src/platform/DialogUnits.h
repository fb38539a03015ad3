// Dialog units to pixels with fixed base units: one horizontal unit is 1.5 px and one vertical
// unit 1.625 px at 96 dpi, times the screen's scale factor.
#pragma once

#include <QRect>

namespace zotp {

class DialogUnits {
public:
    static constexpr double kPixelsPerUnitX = 1.5;
    static constexpr double kPixelsPerUnitY = 1.625;

    // Rounded to the nearest pixel (halves away from zero).
    static int ToPixelsX(int units, double scale = 1.0);
    static int ToPixelsY(int units, double scale = 1.0);
    // Edges are converted, not sizes, so controls that touch in units touch in pixels.
    static QRect ToPixels(int x, int y, int width, int height, double scale = 1.0);
    // Logical dots per inch of the primary screen over 96; 1.0 without a screen.
    static double ScreenScale();
};

}  // namespace zotp
