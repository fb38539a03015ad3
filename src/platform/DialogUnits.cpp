#include "platform/DialogUnits.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace zotp {

int DialogUnits::ToPixelsX(int units, double scale) {
    return static_cast<int>(std::lround(units * kPixelsPerUnitX * scale));
}

int DialogUnits::ToPixelsY(int units, double scale) {
    return static_cast<int>(std::lround(units * kPixelsPerUnitY * scale));
}

QRect DialogUnits::ToPixels(int x, int y, int width, int height, double scale) {
    const int left = ToPixelsX(x, scale);
    const int top = ToPixelsY(y, scale);
    const int right = ToPixelsX(x + width, scale);
    const int bottom = ToPixelsY(y + height, scale);
    return QRect(left, top, right - left, bottom - top);
}

double DialogUnits::ScreenScale() {
    if (qGuiApp == nullptr) {
        return 1.0;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || screen->logicalDotsPerInchX() <= 0) {
        return 1.0;
    }
    return screen->logicalDotsPerInchX() / 96.0;
}

}  // namespace zotp
