// Dialog units to pixels. The units are defined by the dialog's font: the horizontal base unit is
// the font's average character width (of the 52 Latin letters), the vertical one its character
// height; one horizontal unit is a quarter and one vertical unit an eighth of its base unit. So a
// layout written in dialog units keeps its proportions and the texts that fit it at any font.
#pragma once

#include <QRect>

class QFont;

namespace zotp {

class DialogUnits {
public:
    // Base units in pixels (fractions kept, so a layout does not drift with rounding).
    explicit DialogUnits(const QFont& font);
    DialogUnits(double baseX, double baseY);

    double BaseX() const { return m_baseX; }
    double BaseY() const { return m_baseY; }

    // Rounded to the nearest pixel (halves away from zero).
    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    // Edges are converted, not sizes, so controls that touch in units touch in pixels.
    QRect ToPixels(int x, int y, int width, int height) const;

    // Logical dots per inch of the primary screen over 96; 1.0 without a screen. For the few
    // sizes that are not in dialog units (caption, pop-ups); fonts already follow the screen.
    static double ScreenScale();

private:
    double m_baseX;
    double m_baseY;
};

}  // namespace zotp
