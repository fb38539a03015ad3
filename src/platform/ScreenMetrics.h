// Size of the primary screen and the number of screens.
#pragma once

namespace zotp {

class ScreenMetrics {
public:
    // Width and height of the primary screen in logical pixels; 0 without a screen.
    static int PrimaryWidth();
    static int PrimaryHeight();
    static int ScreenCount();
};

}  // namespace zotp
