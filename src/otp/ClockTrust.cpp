/*
 * Turns the Date header of a server answer into a signed clock offset, and that offset into the
 * warning shown to the user. The sign only picks the sentence; the magnitude is split into units
 * and takes the place of the sentence's marker. The functions keep no state, and the wording
 * arrives through ClockWarningTexts.
 */
#include "otp/ClockTrust.h"

#include <array>
#include <string>

#include "net/HttpDate.h"

namespace zotp {
namespace {

std::u16string Number(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace

std::optional<std::int64_t> ClockOffsetFromDate(const std::string& dateHeader,
                                                std::int64_t pcUtcSeconds) {
    const std::optional<std::int64_t> server = ParseHttpDate(dateHeader);
    if (!server) {
        return std::nullopt;
    }
    return pcUtcSeconds - *server;
}

bool IsClockTooFarOff(std::int64_t offsetSeconds) {
    // Exactly 30 seconds either way still passes. Comparing against both bounds avoids negating
    // the offset, which would overflow for the most negative value.
    return offsetSeconds > kClockToleranceSeconds || offsetSeconds < -kClockToleranceSeconds;
}

std::u16string ClockOffsetAmount(std::int64_t offsetSeconds, const ClockWarningTexts& texts) {
    // The magnitude, also of the most negative offset.
    const std::uint64_t magnitude =
        offsetSeconds < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(offsetSeconds)
                          : static_cast<std::uint64_t>(offsetSeconds);
    // Each remainder passes down to the next smaller unit: 125 gives 0, 0, 2, 5 and 90061 gives 1,
    // 1, 1, 1.
    const std::array<std::uint64_t, 4> counts = {magnitude / 86400, magnitude % 86400 / 3600,
                                                 magnitude % 3600 / 60, magnitude % 60};
    const std::array<const std::u16string*, 4> words = {&texts.day, &texts.hour, &texts.minute,
                                                        &texts.second};
    // The largest unit that counts (seconds for no offset at all), and the next one when it
    // counts too.
    std::size_t first = 0;
    while (first < 3 && counts[first] == 0) {
        ++first;
    }
    std::u16string amount = Number(counts[first]) + u' ' + *words[first];
    // Only the directly following unit is considered, so 86405 seconds reads as one day and the 5
    // seconds are dropped.
    if (first < 3 && counts[first + 1] != 0) {
        amount += u' ' + Number(counts[first + 1]) + u' ' + *words[first + 1];
    }
    return amount;
}

std::u16string ClockWarningText(std::int64_t offsetSeconds, const ClockWarningTexts& texts) {
    std::u16string text = offsetSeconds >= 0 ? texts.ahead : texts.behind;
    const std::size_t at = text.find(u"%1");
    if (at != std::u16string::npos) {
        text.replace(at, 2, ClockOffsetAmount(offsetSeconds, texts));
    }
    return text;
}

}  // namespace zotp
