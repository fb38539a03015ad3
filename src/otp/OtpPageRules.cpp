/*
 * Stateless arithmetic behind the OTP page: positions within a minute, the lifetime of shown and
 * copied codes, and the conversion of a code to a number and back.
 */
#include "otp/OtpPageRules.h"

#include <algorithm>
#include <sstream>

#include "otp/OtpGenerator.h"

namespace zotp {

namespace {
constexpr std::size_t kCodeDigits = 6;
}

int SecondOfMinute(std::int64_t localSeconds) {
    // The remainder keeps the sign of the dividend, so -1 gives -1 here and 59 after the
    // correction.
    const std::int64_t s = localSeconds % 60;
    return static_cast<int>(s < 0 ? s + 60 : s);
}

int ProgressForSecond(int second) {
    return second * 100 / 60;
}

bool IsCodeStale(std::uint32_t shownStep, std::int64_t utcSeconds) {
    return MinuteCounter(utcSeconds) != shownStep;
}

bool CopiedCodeMayLeave(std::uint32_t step, std::int64_t copiedAt, std::int64_t now) {
    // Widened before the addition so the largest step cannot wrap. Step 10 ends at 660; copied at
    // 655, the code may leave at 675.
    const std::int64_t minuteEnds = (static_cast<std::int64_t>(step) + 1) * 60;
    return now < copiedAt || now >= std::max(minuteEnds, copiedAt + kCopiedCodeMinSeconds);
}

double CodeValue(const std::string& code) {
    if (code.empty() || code.size() > 9) {
        return 0.0;
    }
    double value = 0.0;
    for (char c : code) {
        if (c < '0' || c > '9') {
            return 0.0;
        }
        value = value * 10.0 + (c - '0');
    }
    return value;
}

std::string FormatCodeForCopy(double value) {
    std::ostringstream out;
    // Leading zeros are lost in the number: 1234 prints as "1234" and is padded to "001234".
    out << value;
    std::string text = out.str();
    if (text.size() < kCodeDigits) {
        text.insert(0, kCodeDigits - text.size(), '0');
    }
    return text;
}

}  // namespace zotp
