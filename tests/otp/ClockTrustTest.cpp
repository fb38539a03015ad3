// The clock check after an unlock: the offset read from a Date header, the tolerance, and
// the warning text with its amount.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "otp/ClockTrust.h"

namespace zotp {
namespace {

const ClockWarningTexts kTexts = {u"ahead by %1, codes may be refused",
                                  u"behind by %1, codes may be refused",
                                  u"d",
                                  u"h",
                                  u"min",
                                  u"s"};

TEST(ClockTrustTest, OffsetIsThePcClockMinusTheServerDate) {
    // Sun, 06 Nov 1994 08:49:37 GMT is 784111777.
    const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
    EXPECT_EQ(ClockOffsetFromDate(date, 784111777), 0);
    EXPECT_EQ(ClockOffsetFromDate(date, 784111777 + 31), 31);
    EXPECT_EQ(ClockOffsetFromDate(date, 784111777 - 3600), -3600);
    EXPECT_EQ(ClockOffsetFromDate("", 784111777), std::nullopt);
    EXPECT_EQ(ClockOffsetFromDate("Sun, 06 Nov 1994 08:49:37", 784111777), std::nullopt);
}

TEST(ClockTrustTest, OnlyMoreThanThirtySecondsEitherWayIsTooFar) {
    const struct {
        std::int64_t offset;
        bool tooFar;
    } cases[] = {
        {0, false},
        {29, false},
        {-29, false},
        {30, false},
        {-30, false},
        {31, true},
        {-31, true},
        {86400, true},
        {std::numeric_limits<std::int64_t>::max(), true},
        {std::numeric_limits<std::int64_t>::min(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsClockTooFarOff(c.offset), c.tooFar) << c.offset;
    }
}

TEST(ClockTrustTest, TheAmountTakesItsTwoLargestUnits) {
    const struct {
        std::int64_t offset;
        const char16_t* amount;
    } cases[] = {
        {0, u"0 s"},
        {31, u"31 s"},
        {-31, u"31 s"},
        {60, u"1 min"},
        {125, u"2 min 5 s"},
        {3600, u"1 h"},
        {3601, u"1 h"},  // the seconds are not the next unit after hours
        {3725, u"1 h 2 min"},
        {-90061, u"1 d 1 h"},
        {86400 * 3 + 59, u"3 d"},
        {std::numeric_limits<std::int64_t>::min(), u"106751991167300 d 15 h"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClockOffsetAmount(c.offset, kTexts), c.amount) << c.offset;
    }
}

TEST(ClockTrustTest, TheWarningSaysTheDirectionAndTheAmount) {
    EXPECT_EQ(ClockWarningText(125, kTexts), u"ahead by 2 min 5 s, codes may be refused");
    EXPECT_EQ(ClockWarningText(-31, kTexts), u"behind by 31 s, codes may be refused");
    // A catalogue sentence without the place for the amount is shown as it is.
    ClockWarningTexts plain = kTexts;
    plain.ahead = u"the clock is off";
    EXPECT_EQ(ClockWarningText(45, plain), u"the clock is off");
}

}  // namespace
}  // namespace zotp
