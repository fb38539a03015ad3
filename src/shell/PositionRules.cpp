/*
 * Works out dialog positions from the values passed in and keeps no state between calls. Screen
 * sizes are doubles and points are ints, so scaling drops fractions. An empty optional means no
 * usable point, and in the width watch it leads to the centred fallback. That watch scales a
 * stored point through ScaledPoint, while KeepOnScreen applies one clamp to each axis separately.
 */
#include "shell/PositionRules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zotp {

std::optional<ScreenPoint> ChooseRememberedPoint(ScreenPoint memory, const ScreenInfo& screen,
                                                 const std::optional<ScreenPoint>& fromFile) {
    // This runs before the (0,0) test and uses absolute values, so with one monitor 1920 wide, x =
    // -2000 is refused even when y is positive.
    if (screen.monitorCount == 1 &&
        (std::abs(memory.cx) > screen.width || std::abs(memory.cy) > screen.height)) {
        return std::nullopt;
    }
    // Both must be negative: (-5, 300) passes and is returned as it is.
    if (memory.cx < 0 && memory.cy < 0) {
        return std::nullopt;
    }
    if (memory.cx == 0 && memory.cy == 0) {
        if (!fromFile || fromFile->cx < 0 || fromFile->cy < 0) {
            return std::nullopt;
        }
        return fromFile;
    }
    return memory;
}

namespace {

int KeepWithin(int start, int length, int areaStart, int areaLength) {
    // The outer max wins: on an area 0 to 1920, a 400-wide window at 1800 moves to 1520, while a
    // 2500-wide one gets min(1800, -580) and then 0.
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

}  // namespace

ScreenPoint KeepOnScreen(ScreenPoint topLeft, int windowWidth, int windowHeight,
                         const ScreenArea& area) {
    if (area.width <= 0 || area.height <= 0) {
        return topLeft;
    }
    return {KeepWithin(topLeft.cx, windowWidth, area.x, area.width),
            KeepWithin(topLeft.cy, windowHeight, area.y, area.height)};
}

ScreenPoint CentredPoint(int desktopWidth, int desktopHeight, int windowWidth, int windowHeight) {
    return {desktopWidth / 2 - windowWidth / 2, desktopHeight / 2 - windowHeight / 2};
}

namespace {

bool OutsideScreen(double x, double y, const ScreenInfo& screen) {
    return std::fabs(x) > screen.width || std::fabs(y) > screen.height;
}

// The remembered point scaled to the new width, or nothing when it falls off the screen.
std::optional<ScreenPoint> ScaledPoint(ScreenPoint old, const ScreenInfo& screen,
                                       double lastWidth) {
    if (OutsideScreen(old.cx, old.cy, screen)) {
        return std::nullopt;
    }
    if (lastWidth <= 0) {
        return old;
    }
    const double ratio = screen.width / lastWidth;
    // Both axes use the width ratio: from 1920 to 960 wide, (900, 601) becomes (450, 300).
    const ScreenPoint scaled{static_cast<int>(old.cx * ratio), static_cast<int>(old.cy * ratio)};
    if (scaled.cx > screen.width || scaled.cy > screen.height) {
        return std::nullopt;
    }
    return scaled;
}

}  // namespace

ScreenWatchStep WatchScreenWidth(const ScreenInfo& screen, double lastWidth, bool pointFileExists,
                                 const std::optional<ScreenPoint>& stored, ScreenPoint centred) {
    ScreenWatchStep step;
    // Fractions are cut off before comparing, so 1920.0 and 1920.6 count as the same width.
    if (static_cast<long long>(screen.width) == static_cast<long long>(lastWidth)) {
        return step;
    }
    step.widthChanged = true;
    if (!pointFileExists) {
        return step;
    }
    std::optional<ScreenPoint> next =
        stored ? ScaledPoint(*stored, screen, lastWidth) : std::nullopt;
    // A usable point with lastWidth 0 leaves write empty, so the stored one stands.
    if (!next) {
        step.write = centred;
    } else if (lastWidth > 0) {
        step.write = next;
    }
    return step;
}

}  // namespace zotp
