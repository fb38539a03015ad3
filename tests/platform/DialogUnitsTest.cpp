// Dialog units to pixels, and the screen's metrics on the offscreen platform.
#include <gtest/gtest.h>

#include "platform/DialogUnits.h"
#include "platform/ScreenMetrics.h"

namespace zotp {
namespace {

struct RectCase {
    int x, y, w, h;
    double scale;
    QRect expected;
};

TEST(DialogUnitsTest, RectanglesConvertEdgeByEdge) {
    const RectCase cases[] = {
        {0, 0, 4, 8, 1.0, QRect(0, 0, 6, 13)},
        // The OTP page's indicator: 30,35 size 158 × 50.
        {30, 35, 158, 50, 1.0, QRect(45, 57, 237, 81)},
        {30, 35, 158, 50, 2.0, QRect(90, 114, 474, 162)},
        {30, 35, 158, 50, 1.25, QRect(56, 71, 297, 102)},
        // The registration dialog's switch: 71,134 size 21 × 11.
        {71, 134, 21, 11, 1.0, QRect(107, 218, 31, 18)},
        {1, 1, 1, 1, 1.0, QRect(2, 2, 1, 1)},
        {0, 0, 0, 0, 1.0, QRect(0, 0, 0, 0)},
    };
    for (const RectCase& c : cases) {
        EXPECT_EQ(DialogUnits::ToPixels(c.x, c.y, c.w, c.h, c.scale), c.expected)
            << c.x << "," << c.y << " " << c.w << "x" << c.h << " at " << c.scale;
    }
}

TEST(DialogUnitsTest, SingleValuesRoundToNearestPixel) {
    const struct {
        int units;
        double scale;
        int x, y;
    } cases[] = {
        {1, 1.0, 2, 2},    // 1.5 and 1.625 round up
        {2, 1.0, 3, 3},    // 3.0 and 3.25
        {8, 1.0, 12, 13},  // 12 and 13
        {277, 1.0, 416, 450}, {141, 1.0, 212, 229},
        {100, 1.5, 225, 244}, {-4, 1.0, -6, -7},  // halves round away from zero
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DialogUnits::ToPixelsX(c.units, c.scale), c.x) << c.units << " at " << c.scale;
        EXPECT_EQ(DialogUnits::ToPixelsY(c.units, c.scale), c.y) << c.units << " at " << c.scale;
    }
}

TEST(DialogUnitsTest, NeighboursThatTouchInUnitsTouchInPixels) {
    for (int x = 0; x < 40; ++x) {
        const QRect left = DialogUnits::ToPixels(x, 3, 7, 5, 1.0);
        const QRect right = DialogUnits::ToPixels(x + 7, 3, 9, 5, 1.0);
        EXPECT_EQ(left.right() + 1, right.left()) << x;
        const QRect upper = DialogUnits::ToPixels(3, x, 5, 7, 1.0);
        const QRect lower = DialogUnits::ToPixels(3, x + 7, 5, 9, 1.0);
        EXPECT_EQ(upper.bottom() + 1, lower.top()) << x;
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
