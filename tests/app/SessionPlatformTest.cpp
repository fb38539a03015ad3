/*
 * Checks in one table that PreferredQtPlatform() answers "xcb" just when a Wayland and an X
 * display are both given and no Qt platform was chosen.
 */
#include "app/SessionPlatform.h"

#include <gtest/gtest.h>

namespace zotp {
namespace {

TEST(SessionPlatformTest, XWaylandOnlyWhenNothingWasChosen) {
    struct Case {
        const char* wayland;
        const char* qpa;
        const char* display;
        std::optional<std::string> expected;
    };
    // Null and empty count the same in each column: rows 1 and 2 both give "xcb", rows 5 and 6
    // both give nothing, as do the last two.
    const Case cases[] = {
        {"wayland-0", nullptr, ":0", "xcb"},
        {"wayland-0", "", ":0", "xcb"},
        {"wayland-0", "wayland", ":0", std::nullopt},  // the user's choice stands
        {"wayland-0", "offscreen", ":0", std::nullopt},
        {"wayland-0", nullptr, nullptr, std::nullopt},  // no XWayland to go to
        {"wayland-0", nullptr, "", std::nullopt},
        {nullptr, nullptr, ":0", std::nullopt},  // an X session already
        {"", nullptr, ":0", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreferredQtPlatform(c.wayland, c.qpa, c.display), c.expected)
            << (c.wayland ? c.wayland : "-") << " " << (c.qpa ? c.qpa : "-") << " "
            << (c.display ? c.display : "-");
    }
}

}  // namespace
}  // namespace zotp
