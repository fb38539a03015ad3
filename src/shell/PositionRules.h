// The decisions behind the shared dialog position: which remembered point may be used,
// and how the point follows a change of the screen width. Plain functions with explicit
// inputs; the window-position store and the hidden main window apply them.
#pragma once

#include <optional>

namespace zotp {

struct ScreenPoint {
    int cx = 0;
    int cy = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// Screen as the position rules see it: the width of a full-screen window's client area,
// the screen height and the number of monitors.
struct ScreenInfo {
    double width = 0;
    double height = 0;
    int monitorCount = 1;
};

// The point a read of the remembered position yields, or nothing when it must not be used.
// `memory` is the process's copy ((0,0) = nothing in memory yet); `fromFile` is point.json's
// content (nothing when missing or damaged), consulted only when the memory copy is empty.
// With exactly one monitor the memory copy must lie within the screen; two negative values
// are never used; the file's values must both be non-negative.
std::optional<ScreenPoint> ChooseRememberedPoint(ScreenPoint memory, const ScreenInfo& screen,
                                                 const std::optional<ScreenPoint>& fromFile);

// A screen's rectangle in desktop coordinates.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The top-left corner at which a window of the given size lies wholly on `area`, moved from
// `topLeft` as little as possible: a point that would leave part of the window off the screen
// (after a change of resolution or scale, say) comes back inside. A window larger than the
// area keeps its top-left edge on it. An empty area changes nothing.
ScreenPoint KeepOnScreen(ScreenPoint topLeft, int windowWidth, int windowHeight,
                         const ScreenArea& area);

// Top-left corner that centres a window of the given size on the desktop (halves truncate).
ScreenPoint CentredPoint(int desktopWidth, int desktopHeight, int windowWidth, int windowHeight);

// What a tick of the screen watch decided.
struct ScreenWatchStep {
    bool widthChanged = false;         // the dialogs must be placed again
    std::optional<ScreenPoint> write;  // the point to remember, when one is to be written
};

// One tick of the screen-width watch. `lastWidth` is the width seen at the previous tick
// (0 before the first); `stored` is the remembered point when point.json exists (nothing
// when it does not exist); `readOk` says whether that read succeeded; `centred` is the
// fallback position. Only the width is compared; a change of height alone is not noticed.
// The first tick has no earlier width to scale by: a stored point within the screen is kept
// as it is and only an unusable one is replaced by the centred point.
ScreenWatchStep WatchScreenWidth(const ScreenInfo& screen, double lastWidth, bool pointFileExists,
                                 const std::optional<ScreenPoint>& stored, ScreenPoint centred);

}  // namespace zotp
