/*
 * Measures a font once into two fractional base sizes, then scales dialog units by them and rounds
 * only the finished pixel value.
 */
#include "platform/DialogUnits.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace zotp {

namespace {

const QString& LatinAlphabet() {
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return letters;
}

int Round(double pixels) {
    return static_cast<int>(std::lround(pixels));
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetricsF metrics(font);
    m_baseX = metrics.horizontalAdvance(LatinAlphabet()) / LatinAlphabet().size();
    m_baseY = metrics.height();
}

DialogUnits::DialogUnits(double baseX, double baseY) : m_baseX(baseX), m_baseY(baseY) {}

int DialogUnits::ToPixelsX(int units) const {
    return Round(units * m_baseX / 4.0);
}

int DialogUnits::ToPixelsY(int units) const {
    return Round(units * m_baseY / 8.0);
}

// With a horizontal base of 6, x 1 and width 1 give edges 1.5, rounded to 2, and 3, so the width
// is 1. Converting the width alone would give 2 and overlap a neighbour starting at unit 2.
QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
    const int left = ToPixelsX(x);
    const int top = ToPixelsY(y);
    const int right = ToPixelsX(x + width);
    const int bottom = ToPixelsY(y + height);
    return QRect(left, top, right - left, bottom - top);
}

double DialogUnits::ScreenScale() {
    if (qGuiApp == nullptr) {
        return 1.0;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A screen without a usable density counts as 96 dots per inch, so no size is scaled to zero.
    if (screen == nullptr || screen->logicalDotsPerInchX() <= 0) {
        return 1.0;
    }
    return screen->logicalDotsPerInchX() / 96.0;
}

}  // namespace zotp
