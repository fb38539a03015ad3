// Whether this PC's clock can be trusted for codes: after an unlock the program compares it
// with the Date of the server's device-check answer. It corrects nothing; beyond the
// tolerance the OTP page says how far off the clock is, since the server may refuse codes
// made on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zotp {

// Farther apart than this, in seconds either way, the clock is reported.
inline constexpr std::int64_t kClockToleranceSeconds = 30;

// This PC's clock minus the server's, in seconds, from the Date header of an answer read
// when this PC's clock said `pcUtcSeconds`; nullopt for a missing or unreadable date.
std::optional<std::int64_t> ClockOffsetFromDate(const std::string& dateHeader,
                                                std::int64_t pcUtcSeconds);

// True when the offset is beyond the tolerance.
bool IsClockTooFarOff(std::int64_t offsetSeconds);

// The catalogue's texts of the warning: a sentence for a clock ahead and one for a clock
// behind the server, each with "%1" where the amount goes, and the unit words.
struct ClockWarningTexts {
    std::u16string ahead;
    std::u16string behind;
    std::u16string day;
    std::u16string hour;
    std::u16string minute;
    std::u16string second;
};

// The amount of an offset in its two largest units, for example "2 min 5 s", "1 h",
// "3 d 4 h", "45 s"; the sign is not part of it.
std::u16string ClockOffsetAmount(std::int64_t offsetSeconds, const ClockWarningTexts& texts);

// The warning for an offset: the sentence of its direction with the amount in place of
// "%1" (a sentence without "%1" is shown as it is).
std::u16string ClockWarningText(std::int64_t offsetSeconds, const ClockWarningTexts& texts);

}  // namespace zotp
