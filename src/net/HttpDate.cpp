/*
 * Turns an HTTP date text into UTC seconds since 1970-01-01 with integer arithmetic alone, so
 * neither locale nor time zone plays a part. Each form reader checks length and separators, then
 * fills a DateParts from fixed positions. ParseHttpDate checks the ranges, counts the days and
 * compares the weekday that follows from them with the written one. The order matters: month
 * length and day count rely on a month from 1 to 12, which the name lookup ensures.
 */
#include "net/HttpDate.h"

#include <array>

namespace zotp {
namespace {

// Sunday comes first so that an index here equals what WeekdayOf returns.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    // The year is counted from March, so a leap day falls at its very end and shifts no other
    // month.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // March is month 0 and February month 11; 6 November gives (153 * 8 + 2) / 5 + 6 - 1 = 250.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years, or 146097 days; 719468 moves day zero from 0000-03-01 to 1970-01-01.
    // For 6 November 1994: 4 * 146097 + 144155 - 719468 = 9075.
    return era * 146097 + dayOfEra - 719468;
}

bool IsLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(std::int64_t year, int month) {
    constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Weekday of a day count from 1970-01-01 (a Thursday), 0 for Sunday.
int WeekdayOf(std::int64_t days) {
    // Day 9075 gives 9079 % 7 = 0, a Sunday. Days before 1970 can leave a negative remainder,
    // hence the shift below.
    const std::int64_t weekday = (days + 4) % 7;
    return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

// Reads exactly `count` decimal digits at `at`.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

template <std::size_t N>
std::optional<int> IndexOf(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

struct DateParts {
    int weekday = 0;
    int day = 0;
    int month = 0;  // 1 to 12
    int year = 0;
    std::optional<int> hour, minute, second;
};

// "HH:MM:SS" at `at`.
bool ReadTimeOfDay(std::string_view text, std::size_t at, DateParts& parts) {
    if (at + 8 > text.size() || text[at + 2] != ':' || text[at + 5] != ':') {
        return false;
    }
    parts.hour = Digits(text, at, 2);
    parts.minute = Digits(text, at + 3, 2);
    parts.second = Digits(text, at + 6, 2);
    return parts.hour && parts.minute && parts.second;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool ReadFixedForm(std::string_view text, DateParts& parts) {
    // The length is tested first, which keeps every fixed index and substr below within the text.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text.substr(25) != " GMT") {
        return false;
    }
    const auto weekday = IndexOf(kWeekdays, text.substr(0, 3));
    const auto day = Digits(text, 5, 2);
    const auto month = IndexOf(kMonths, text.substr(8, 3));
    const auto year = Digits(text, 12, 4);
    if (!weekday || !day || !month || !year || !ReadTimeOfDay(text, 17, parts)) {
        return false;
    }
    parts.weekday = *weekday;
    parts.day = *day;
    parts.month = *month + 1;
    parts.year = *year;
    return true;
}

// "Sun Nov  6 08:49:37 1994": the day is two digits, or a blank and one digit.
bool ReadAsctimeForm(std::string_view text, DateParts& parts) {
    if (text.size() != 24 || text[3] != ' ' || text[7] != ' ' || text[10] != ' ' ||
        text[19] != ' ') {
        return false;
    }
    const auto weekday = IndexOf(kWeekdays, text.substr(0, 3));
    const auto month = IndexOf(kMonths, text.substr(4, 3));
    const auto day = text[8] == ' ' ? Digits(text, 9, 1) : Digits(text, 8, 2);
    const auto year = Digits(text, 20, 4);
    if (!weekday || !month || !day || !year || !ReadTimeOfDay(text, 11, parts)) {
        return false;
    }
    parts.weekday = *weekday;
    parts.day = *day;
    parts.month = *month + 1;
    parts.year = *year;
    return true;
}

}  // namespace

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
    DateParts parts;
    // The forms differ in length (29 and 24), so at most one of them gets as far as filling parts.
    if (!ReadFixedForm(text, parts) && !ReadAsctimeForm(text, parts)) {
        return std::nullopt;
    }
    // A leap second (60) is allowed by the grammar and counts as the next second.
    if (parts.day < 1 || parts.day > DaysInMonth(parts.year, parts.month) || *parts.hour > 23 ||
        *parts.minute > 59 || *parts.second > 60) {
        return std::nullopt;
    }
    const std::int64_t days = DaysFromCivil(parts.year, parts.month, parts.day);
    if (WeekdayOf(days) != parts.weekday) {
        return std::nullopt;
    }
    // For the example in the header: 9075 * 86400 + 8 * 3600 + 49 * 60 + 37 = 784111777.
    return days * 86400 + *parts.hour * 3600 + *parts.minute * 60 + *parts.second;
}

}  // namespace zotp
