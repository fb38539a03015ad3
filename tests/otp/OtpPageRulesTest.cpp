#include "otp/OtpPageRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace zotp {
namespace {

TEST(OtpPageRulesTest, ProgressForEverySecond) {
    const std::pair<int, int> table[] = {{0, 0},   {1, 1},   {3, 5},   {6, 10},
                                         {30, 50}, {45, 75}, {58, 96}, {59, 98}};
    for (const auto& [second, progress] : table) {
        EXPECT_EQ(ProgressForSecond(second), progress) << second;
    }
    // Same as the floating formula for every second, and never 100.
    for (int s = 0; s < 60; ++s) {
        EXPECT_EQ(ProgressForSecond(s), static_cast<int>(std::floor(s / 60.0 * 100))) << s;
        EXPECT_LT(ProgressForSecond(s), 100);
    }
}

TEST(OtpPageRulesTest, SecondOfMinute) {
    EXPECT_EQ(SecondOfMinute(0), 0);
    EXPECT_EQ(SecondOfMinute(59), 59);
    EXPECT_EQ(SecondOfMinute(60), 0);
    EXPECT_EQ(SecondOfMinute(1700000039), 59);
    EXPECT_EQ(SecondOfMinute(-1), 59);
    EXPECT_EQ(SecondOfMinute(-60), 0);
}

TEST(OtpPageRulesTest, ACodeIsStaleOnceItsMinuteHasPassedWhateverTheSecond) {
    const std::int64_t minute = 1700000040;  // a minute start: 28333334 * 60
    const std::uint32_t step = 28333334;
    const struct {
        std::int64_t now;
        bool stale;
    } cases[] = {
        {minute, false},       {minute + 30, false}, {minute + 59, false},
        {minute + 60, true},   {minute + 61, true},  {minute + 119, true},
        {minute + 3600, true}, {minute - 1, true},  // the clock was set back
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsCodeStale(step, c.now), c.stale) << c.now - minute;
    }
}

TEST(OtpPageRulesTest, ACopiedCodeStaysUntilItsMinuteEndsAndAtLeastTwentySeconds) {
    const std::int64_t minute = 1700000040;  // a minute start: 28333334 * 60
    const std::uint32_t step = 28333334;
    const struct {
        int copiedAtSecond;
        int readAfter;
        bool leaves;
    } cases[] = {
        // Copied at the minute's start: stays the whole minute.
        {0, 0, false},
        {0, 59, false},
        {0, 60, true},
        // At second 40 the minute's end and the twenty seconds fall together.
        {40, 19, false},
        {40, 20, true},
        // At second 59 the code outlives its minute by nineteen seconds.
        {59, 1, false},
        {59, 19, false},
        {59, 20, true},
        {59, 61, true},
        // Copied a moment after its minute ended (the page had not moved on yet).
        {61, 0, false},
        {61, 19, false},
        {61, 20, true},
        // The clock was set back behind the copy.
        {30, -1, true},
        {30, -3600, true},
    };
    for (const auto& c : cases) {
        const std::int64_t copiedAt = minute + c.copiedAtSecond;
        EXPECT_EQ(CopiedCodeMayLeave(step, copiedAt, copiedAt + c.readAfter), c.leaves)
            << "copied at " << c.copiedAtSecond << ", read " << c.readAfter << " s later";
    }
}

TEST(OtpPageRulesTest, CodeValue) {
    EXPECT_EQ(CodeValue("012345"), 12345.0);
    EXPECT_EQ(CodeValue("999999"), 999999.0);
    EXPECT_EQ(CodeValue("000000"), 0.0);
    EXPECT_EQ(CodeValue(""), 0.0);
    EXPECT_EQ(CodeValue("12a456"), 0.0);
    EXPECT_EQ(CodeValue("-12345"), 0.0);
}

TEST(OtpPageRulesTest, FormatCodeForCopy) {
    const std::pair<double, const char*> table[] = {
        {12345.0, "012345"},  {0.0, "000000"},      {7.0, "000007"},
        {999999.0, "999999"}, {100000.0, "100000"}, {123456.0, "123456"},
    };
    for (const auto& [value, text] : table) {
        EXPECT_EQ(FormatCodeForCopy(value), text) << value;
    }
    // Every code read back from its own text gives the same six digits.
    for (int code : {1, 99, 1000, 54321, 99999, 500000, 999998}) {
        char text[8];
        std::snprintf(text, sizeof text, "%06d", code);
        EXPECT_EQ(FormatCodeForCopy(CodeValue(text)), text);
    }
}

}  // namespace
}  // namespace zotp
