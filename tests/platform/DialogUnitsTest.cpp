// Dialog units to pixels, and the screen's metrics on the offscreen platform.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>

#include "platform/DialogUnits.h"
#include "platform/ScreenMetrics.h"

namespace zotp {
namespace {

// The classic dialog font (8 pt at 96 dpi) has base units of 6 × 13 px: one unit is then
// 1.5 × 1.625 px, the figures every resource editor shows.
const DialogUnits kClassic(6.0, 13.0);

struct RectCase {
    int x, y, w, h;
    QRect expected;
};

TEST(DialogUnitsTest, RectanglesConvertEdgeByEdge) {
    const RectCase cases[] = {
        {0, 0, 4, 8, QRect(0, 0, 6, 13)},
        // The OTP page's indicator: 30,35 size 158 × 50.
        {30, 35, 158, 50, QRect(45, 57, 237, 81)},
        // The registration dialog's switch: 71,134 size 21 × 11.
        {71, 134, 21, 11, QRect(107, 218, 31, 18)},
        {1, 1, 1, 1, QRect(2, 2, 1, 1)},
        {0, 0, 0, 0, QRect(0, 0, 0, 0)},
    };
    for (const RectCase& c : cases) {
        EXPECT_EQ(kClassic.ToPixels(c.x, c.y, c.w, c.h), c.expected)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    // Twice the base units, twice the rectangle.
    EXPECT_EQ(DialogUnits(12.0, 26.0).ToPixels(30, 35, 158, 50), QRect(90, 114, 474, 162));
}

TEST(DialogUnitsTest, SingleValuesRoundToNearestPixel) {
    const struct {
        int units;
        int x, y;
    } cases[] = {
        {1, 2, 2},                                       // 1.5 and 1.625 round up
        {2, 3, 3},                                       // 3.0 and 3.25
        {8, 12, 13},                                     // 12 and 13
        {277, 416, 450}, {141, 212, 229}, {-4, -6, -7},  // halves round away from zero
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kClassic.ToPixelsX(c.units), c.x) << c.units;
        EXPECT_EQ(kClassic.ToPixelsY(c.units), c.y) << c.units;
    }
}

TEST(DialogUnitsTest, NeighboursThatTouchInUnitsTouchInPixels) {
    const DialogUnits fractional(7.4, 13.97);
    for (const DialogUnits& units : {kClassic, fractional}) {
        for (int x = 0; x < 40; ++x) {
            const QRect left = units.ToPixels(x, 3, 7, 5);
            const QRect right = units.ToPixels(x + 7, 3, 9, 5);
            EXPECT_EQ(left.right() + 1, right.left()) << x;
            const QRect upper = units.ToPixels(3, x, 5, 7);
            const QRect lower = units.ToPixels(3, x + 7, 5, 9);
            EXPECT_EQ(upper.bottom() + 1, lower.top()) << x;
        }
    }
}

// Whatever the font, a control 4 units wide per character holds a line of average text, and
// 8 units are one line high; with fixed pixel units a larger font would be cut.
TEST(DialogUnitsTest, UnitsFollowTheFontSoItsTextsFit) {
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    double previousBase = 0;
    for (const int pixels : {9, 12, 13, 16, 20, 28}) {
        QFont font = QGuiApplication::font();
        font.setPixelSize(pixels);
        const DialogUnits units(font);
        const QFontMetricsF metrics(font);
        EXPECT_GT(units.BaseX(), previousBase) << pixels;
        previousBase = units.BaseX();
        EXPECT_GE(units.ToPixelsX(52 * 4) + 1, metrics.horizontalAdvance(alphabet)) << pixels;
        EXPECT_LT(units.ToPixelsX(50 * 4), metrics.horizontalAdvance(alphabet)) << pixels;
        EXPECT_GE(units.ToPixelsY(8) + 1, metrics.height()) << pixels;
        EXPECT_LT(units.ToPixelsY(7), metrics.height()) << pixels;
    }
}

TEST(DialogUnitsTest, OffscreenScreenHasSizeAndScale) {
    EXPECT_GE(ScreenMetrics::ScreenCount(), 1);
    EXPECT_GT(ScreenMetrics::PrimaryWidth(), 0);
    EXPECT_GT(ScreenMetrics::PrimaryHeight(), 0);
    EXPECT_GT(DialogUnits::ScreenScale(), 0.0);
}

}  // namespace
}  // namespace zotp
