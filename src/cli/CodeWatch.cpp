/*
 * Computes codes for one-minute steps and repeats them as the steps change. WatchCodes reads the
 * clock, prints if the step is new and sleeps until the next step begins; SignalSleep supplies a
 * wait that a signal can end.
 */
#include "cli/CodeWatch.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>

#include "cli/Commands.h"
#include "cli/JsonOutput.h"
#include "otp/OtpGenerator.h"
#include "storage/Wipe.h"

namespace zotp::cli {
namespace {

constexpr std::int64_t kStepSeconds = 60;

std::int64_t StepStart(std::int64_t utcSeconds) {
    // The second remainder keeps times before 1970 right, because % takes the sign of its left
    // side: 125 gives 5 and a start of 120, while -5 gives 55 and a start of -60.
    const std::int64_t into = ((utcSeconds % kStepSeconds) + kStepSeconds) % kStepSeconds;
    return utcSeconds - into;
}

bool IsCode(const std::string& code) {
    return code.size() == 6 && code.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

CodeLine CodeLineAt(std::int64_t utcSeconds) {
    CodeLine line;
    line.code = OtpCodeForStep(MinuteCounter(utcSeconds));
    // At second 120 this is 60, at 179 it is 1; it never reaches 0.
    line.secondsLeft = static_cast<int>(StepStart(utcSeconds) + kStepSeconds - utcSeconds);
    return line;
}

std::string FormatCodeLine(const CodeLine& line, bool json) {
    if (json) {
        return "{\"code\":" + JsonString(line.code) +
               ",\"secondsLeft\":" + std::to_string(line.secondsLeft) + "}";
    }
    return line.code + ' ' + std::to_string(line.secondsLeft);
}

int WatchCodes(const WatchHooks& hooks, bool json) {
    std::optional<std::uint32_t> shownStep;
    for (;;) {
        const std::int64_t now = hooks.now();
        const std::uint32_t step = MinuteCounter(now);
        // An empty optional equals no step, so the first pass always prints.
        if (shownStep != step) {
            CodeLine line = CodeLineAt(now);
            if (!IsCode(line.code)) {
                return kExitFailure;
            }
            std::string text = FormatCodeLine(line, json);
            const bool printed = hooks.print(text);
            WipeString(line.code);
            WipeString(text);
            if (!printed) {
                return kExitFailure;
            }
            shownStep = step;
        }
        // A clock that jumps is read again on waking: only a change of step prints.
        if (!hooks.sleepUntil(StepStart(now) + kStepSeconds)) {
            return kExitOk;
        }
    }
}

struct SignalSleep::Saved {
    sigset_t waited;
    sigset_t previous;
};

SignalSleep::SignalSleep() : m_saved(new Saved) {
    sigemptyset(&m_saved->waited);
    sigaddset(&m_saved->waited, SIGINT);
    sigaddset(&m_saved->waited, SIGTERM);
    sigaddset(&m_saved->waited, SIGHUP);
    // sigtimedwait needs these signals blocked; otherwise their default action would end the
    // process.
    sigprocmask(SIG_BLOCK, &m_saved->waited, &m_saved->previous);
}

SignalSleep::~SignalSleep() {
    sigprocmask(SIG_SETMASK, &m_saved->previous, nullptr);
    delete m_saved;
}

bool SignalSleep::Until(std::int64_t untilUtc) {
    using std::chrono::milliseconds;
    // A little past the second, so the clock read on waking is already there.
    constexpr std::int64_t kMarginMs = 20;
    const std::int64_t nowMs = std::chrono::duration_cast<milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    // A target already past leaves only the margin. With 1500 ms to go the wait is 1520 ms, split
    // into 1 s and 520000000 ns.
    const std::int64_t waitMs = std::max<std::int64_t>(untilUtc * 1000 - nowMs, 0) + kMarginMs;
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(waitMs / 1000);
    timeout.tv_nsec = static_cast<long>(waitMs % 1000) * 1000000L;
    for (;;) {
        const int taken = sigtimedwait(&m_saved->waited, nullptr, &timeout);
        if (taken > 0) {
            return false;  // interrupted
        }
        if (errno == EAGAIN) {
            return true;  // the time has come
        }
        // EINTR means a signal outside the set was handled, so the wait is repeated. Another error
        // counts as an interruption, which ends the caller's loop instead of letting it spin.
        if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace zotp::cli
