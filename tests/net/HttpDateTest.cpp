// The Date header reader: glibc's strftime writes the dates it must read back, and a table
// of damaged and impossible dates must read as nothing.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <ctime>
#include <string>

#include "net/HttpDate.h"

namespace zotp {
namespace {

std::string Strftime(std::int64_t utcSeconds, const char* format) {
    const std::time_t time = static_cast<std::time_t>(utcSeconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[64];
    const std::size_t size = std::strftime(text, sizeof(text), format, &parts);
    return std::string(text, size);
}

TEST(HttpDateTest, ReadsWhatGlibcWritesInBothForms) {
    ASSERT_STREQ(std::setlocale(LC_TIME, nullptr), "C");  // English day and month names
    // Days around the epoch, leap days (2000 is a leap year, 2100 is not), the end of
    // 32-bit time and a far year; each at several times of day.
    const std::int64_t days[] = {-1,    0,     1,     59,    10956, 11016,  11017,
                                 19782, 20000, 24855, 47541, 47542, 2932896};
    for (const std::int64_t day : days) {
        for (const std::int64_t second : {0, 1, 3599, 43200, 86399}) {
            const std::int64_t t = day * 86400 + second;
            const std::string fixed = Strftime(t, "%a, %d %b %Y %H:%M:%S GMT");
            EXPECT_EQ(ParseHttpDate(fixed), t) << fixed;
            // asctime's day is blank-padded; %e does the same.
            const std::string asctime = Strftime(t, "%a %b %e %H:%M:%S %Y");
            EXPECT_EQ(ParseHttpDate(asctime), t) << asctime;
        }
    }
}

TEST(HttpDateTest, TheRfcExamplesAndALeapSecond) {
    EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
    EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
    EXPECT_EQ(ParseHttpDate("Sun Nov 06 08:49:37 1994"), 784111777);
    EXPECT_EQ(ParseHttpDate("Sat, 31 Dec 2016 23:59:60 GMT"), 1483228800);
}

TEST(HttpDateTest, DamagedOrImpossibleDatesReadAsNothing) {
    const char* const bad[] = {
        "",
        " ",
        "garbage",
        "Sun, 06 Nov 1994 08:49:37 GMT ",   // trailing blank
        "Sun, 06 Nov 1994 08:49:37 UTC",    // only GMT is allowed
        "Sun, 06 Nov 1994 08:49:37 gmt",    // names are case-sensitive
        "sun, 06 Nov 1994 08:49:37 GMT",    //
        "Sun, 06 nov 1994 08:49:37 GMT",    //
        "Sunday, 06-Nov-94 08:49:37 GMT",   // the two-digit year is ambiguous: not read
        "Sun, 6 Nov 1994 08:49:37 GMT",     // one-digit day in the fixed form
        "Sun, 06 Nov 94 08:49:37 GMT",      // two-digit year
        "Mon, 06 Nov 1994 08:49:37 GMT",    // weekday that does not match the date
        "Sun, 00 Nov 1994 08:49:37 GMT",    // day 0
        "Wed, 31 Nov 1994 08:49:37 GMT",    // no 31 November
        "Tue, 29 Feb 2100 00:00:00 GMT",    // 2100 is not a leap year
        "Sun, 06 Nov 1994 24:00:00 GMT",    // hour 24
        "Sun, 06 Nov 1994 08:60:00 GMT",    // minute 60
        "Sun, 06 Nov 1994 08:49:61 GMT",    // second 61
        "Sun, 06 Nov 1994 08:49:3x GMT",    // not a digit
        "Sun, 06 Nov 1994 08-49-37 GMT",    // separators
        "Sun, 06 Nov +994 08:49:37 GMT",    // a sign is not a digit
        "Sun Nov  6 08:49:37 1994 GMT",     // asctime has no zone
        "Sun Nov 6 08:49:37 1994",          // asctime pads the day
        "Sun Nov  x 08:49:37 1994",         //
        "Sun, 06 Nov 1994 08:49:37 GMT\r",  // a line end left in the value
    };
    for (const char* text : bad) {
        EXPECT_EQ(ParseHttpDate(text), std::nullopt) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace zotp
