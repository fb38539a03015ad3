// The OTP page's arithmetic, as plain functions: the progress bar position from the
// second of the minute, the code's value for the indicator and its text for the copy.
#pragma once

#include <cstdint>
#include <string>

namespace zotp {

// Second of the minute (0 to 59) of a local time in whole seconds; also for times
// before 1970.
int SecondOfMinute(std::int64_t localSeconds);

// Position of the progress bar: the integer part of second / 60 * 100, so 0 at second 0,
// 50 at 30 and 98 at 59; never 100.
int ProgressForSecond(int second);

// The shown code, made for the time step `shownStep`, has to be replaced at a tick at
// `utcSeconds`: whenever the current step is another one, whichever second the tick falls
// on (timer ticks drift and may skip second 0; the clock may jump after a sleep).
bool IsCodeStale(std::uint32_t shownStep, std::int64_t utcSeconds);

// How long a copied code stays on the clipboard at least: long enough to reach the VPN
// client or browser it was copied for, also when it was copied at the minute's last second.
inline constexpr std::int64_t kCopiedCodeMinSeconds = 20;

// Whether a code of the time step `step`, copied at `copiedAt`, leaves the clipboard at `now`:
// from the end of its minute or kCopiedCodeMinSeconds after the copy, whichever is later; and
// at once when the clock was set back behind the copy (it would wait that long again).
bool CopiedCodeMayLeave(std::uint32_t step, std::int64_t copiedAt, std::int64_t now);

// The generator's text read as a number for the indicator; a text that is not all digits
// counts as 0.
double CodeValue(const std::string& code);

// The six-digit text of the shown value: its default floating form (six significant
// digits), left-filled with "0" to six characters.
std::string FormatCodeForCopy(double value);

}  // namespace zotp
