/*
 * Checks the rules for where a window goes: which remembered point is used, how a window is kept
 * on a screen, how it is centred, and what a change of screen width does to the stored point. Most
 * rules are tables of named cases, and the name is printed when a case fails. Screen, point and
 * file state are plain arguments, so the tests set up neither a display nor a file.
 */
#include "shell/PositionRules.h"

#include <gtest/gtest.h>

#include <optional>

namespace zotp {
namespace {

const ScreenInfo kOneScreen{1920, 1080, 1};
const ScreenInfo kTwoScreens{1920, 1080, 2};

// A memory point of {0, 0} means that nothing is remembered; an empty expected means that no point
// is chosen.
struct ReadCase {
    const char* name;
    ScreenPoint memory;
    ScreenInfo screen;
    std::optional<ScreenPoint> file;
    std::optional<ScreenPoint> expected;
};

TEST(PositionRulesTest, ChooseRememberedPointFollowsTheRangeRules) {
    // The two sources differ: {-50, 20} is accepted from memory and refused from the file. From
    // memory, one negative value passes and two do not. With one screen, {1920, 1080} is still
    // allowed, while 1921, 1081 or -1921 is too far; with two screens an x of 3000 passes.
    const ReadCase cases[] = {
        {"no memory, no file", {0, 0}, kOneScreen, std::nullopt, std::nullopt},
        {"no memory, file used", {0, 0}, kOneScreen, ScreenPoint{300, 200}, ScreenPoint{300, 200}},
        {"file with a negative x refused", {0, 0}, kTwoScreens, ScreenPoint{-50, 20}, std::nullopt},
        {"file with a negative y refused", {0, 0}, kOneScreen, ScreenPoint{50, -1}, std::nullopt},
        // The file's values get no range check.
        {"file wider than the screen",
         {0, 0},
         kOneScreen,
         ScreenPoint{5000, 20},
         ScreenPoint{5000, 20}},
        {"memory wins over the file",
         {10, 20},
         kOneScreen,
         ScreenPoint{300, 200},
         ScreenPoint{10, 20}},
        {"one negative value, two screens",
         {-50, 20},
         kTwoScreens,
         std::nullopt,
         ScreenPoint{-50, 20}},
        {"one negative value, one screen",
         {-50, 20},
         kOneScreen,
         std::nullopt,
         ScreenPoint{-50, 20}},
        {"both negative, two screens", {-50, -20}, kTwoScreens, std::nullopt, std::nullopt},
        {"both negative, one screen", {-50, -20}, kOneScreen, std::nullopt, std::nullopt},
        {"wider than the one screen", {1921, 20}, kOneScreen, std::nullopt, std::nullopt},
        {"lower than the one screen", {20, 1081}, kOneScreen, std::nullopt, std::nullopt},
        {"far left of the one screen", {-1921, 20}, kOneScreen, std::nullopt, std::nullopt},
        {"at the edge of the one screen",
         {1920, 1080},
         kOneScreen,
         std::nullopt,
         ScreenPoint{1920, 1080}},
        {"wider than the first of two screens",
         {3000, 20},
         kTwoScreens,
         std::nullopt,
         ScreenPoint{3000, 20}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseRememberedPoint(c.memory, c.screen, c.file), c.expected) << c.name;
    }
}

TEST(PositionRulesTest, KeepOnScreenBringsAWindowWhollyInside) {
    const ScreenArea screen{0, 0, 1920, 1080};
    const ScreenArea right{1920, 0, 1280, 1024};  // a second screen to the right
    struct Case {
        const char* name;
        ScreenPoint topLeft;
        ScreenArea area;
        ScreenPoint expected;
    };
    // The window is 400 by 300, so the last position that fits on the first screen is 1920 - 400 =
    // 1520 and 1080 - 300 = 780; on the second it is 1920 + 1280 - 400 = 2800 and 1024 - 300 =
    // 724. An area without a size leaves the point alone. For the oversized window after the loop,
    // 1920 - 2500 is negative and the near edge, 0, wins.
    const Case cases[] = {
        {"inside stays", {900, 300}, screen, {900, 300}},
        {"touching the far edges stays", {1520, 780}, screen, {1520, 780}},
        {"at the lower right corner", {1919, 1079}, screen, {1520, 780}},
        {"one pixel over on the right", {1521, 300}, screen, {1520, 300}},
        {"below only", {100, 1000}, screen, {100, 780}},
        {"left of the screen", {-50, 300}, screen, {0, 300}},
        {"above the screen", {300, -10}, screen, {300, 0}},
        {"far away after a smaller resolution", {5000, 4000}, screen, {1520, 780}},
        {"on the second screen", {2000, 100}, right, {2000, 100}},
        {"off the second screen's right edge", {3100, 900}, right, {2800, 724}},
        {"no screen known", {5000, 4000}, ScreenArea{}, {5000, 4000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepOnScreen(c.topLeft, 400, 300, c.area), c.expected) << c.name;
    }
    // Larger than the screen: its top-left edge stays on the screen.
    EXPECT_EQ(KeepOnScreen({500, 500}, 2500, 1500, screen), (ScreenPoint{0, 0}));
}

TEST(PositionRulesTest, CentredPointTruncatesEachHalf) {
    EXPECT_EQ(CentredPoint(1920, 1080, 400, 300), (ScreenPoint{760, 390}));
    EXPECT_EQ(CentredPoint(1921, 1081, 401, 301), (ScreenPoint{960 - 200, 540 - 150}));
    // A window larger than the screen gets a negative point, 150 - 200 = -50: centring does not
    // keep it on the screen.
    EXPECT_EQ(CentredPoint(300, 200, 400, 300), (ScreenPoint{-50, -50}));
}

// lastWidth is the earlier width, 0 at the first tick. stored is empty although fileExists is true
// when the file's point cannot be read.
struct WatchCase {
    const char* name;
    ScreenInfo screen;
    double lastWidth;
    bool fileExists;
    std::optional<ScreenPoint> stored;
    bool changed;
    std::optional<ScreenPoint> write;
};

TEST(PositionRulesTest, WatchScreenWidthScalesOrCentres) {
    const ScreenPoint centre{700, 400};
    // Widths are compared as whole numbers, so 1920.7 equals 1920.2, and a new height alone
    // triggers nothing. Both coordinates are scaled by the width ratio: 1000 / 1920 turns 100 into
    // 52.08, cut to 52, for y as well. The unscaled point must fit the new screen, so x = 1000 on
    // a width of 960 is centred though 500 would fit. The scaled point must fit too: 200 doubled
    // to 400 exceeds a height of 300.
    const WatchCase cases[] = {
        {"same width", {1920, 1080, 1}, 1920, true, ScreenPoint{900, 300}, false, std::nullopt},
        {"same width after truncation",
         {1920.7, 1080, 1},
         1920.2,
         true,
         ScreenPoint{900, 300},
         false,
         std::nullopt},
        {"height alone changed",
         {1920, 600, 1},
         1920,
         true,
         ScreenPoint{900, 900},
         false,
         std::nullopt},
        {"width halved scales both",
         {960, 540, 1},
         1920,
         true,
         ScreenPoint{900, 300},
         true,
         ScreenPoint{450, 150}},
        {"width grew scales both",
         {2560, 1440, 1},
         1280,
         true,
         ScreenPoint{101, 33},
         true,
         ScreenPoint{202, 66}},
        {"scaling truncates",
         {1000, 800, 1},
         1920,
         true,
         ScreenPoint{100, 100},
         true,
         ScreenPoint{52, 52}},
        {"old point beyond the new width",
         {960, 540, 1},
         1920,
         true,
         ScreenPoint{1000, 300},
         true,
         centre},
        {"old point beyond the new height",
         {960, 540, 1},
         1920,
         true,
         ScreenPoint{100, 600},
         true,
         centre},
        {"scaled point beyond the height",
         {1920, 300, 1},
         960,
         true,
         ScreenPoint{100, 200},
         true,
         centre},
        {"unreadable point", {960, 540, 1}, 1920, true, std::nullopt, true, centre},
        {"no file: dialogs placed, nothing written",
         {960, 540, 1},
         1920,
         false,
         std::nullopt,
         true,
         std::nullopt},
        {"first tick keeps a point on the screen",
         {1920, 1080, 1},
         0,
         true,
         ScreenPoint{900, 300},
         true,
         std::nullopt},
        {"first tick centres a point off the screen",
         {1920, 1080, 1},
         0,
         true,
         ScreenPoint{2500, 300},
         true,
         centre},
        {"first tick without a file", {1920, 1080, 1}, 0, false, std::nullopt, true, std::nullopt},
    };
    // With lastWidth 0 there is no ratio to scale by, so a point on the screen stays and one off
    // it is centred.
    for (const auto& c : cases) {
        const ScreenWatchStep step =
            WatchScreenWidth(c.screen, c.lastWidth, c.fileExists, c.stored, centre);
        // The two results are separate: widthChanged with an empty write means that the width
        // counts as new but nothing is to be stored.
        EXPECT_EQ(step.widthChanged, c.changed) << c.name;
        EXPECT_EQ(step.write, c.write) << c.name;
    }
}

}  // namespace
}  // namespace zotp
