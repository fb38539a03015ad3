// The output of "code": one line with the current code, or with --watch a line at the
// start and at every change of the code until the command is interrupted. The clock, the
// wait and the output are handed in, so the loop runs under a test's clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zotp::cli {

struct CodeLine {
    std::string code;
    int secondsLeft = 0;  // until the code changes, 1 to 60
};

// The code of the minute of utcSeconds for the open key (CurrentCredential.keyHex).
CodeLine CodeLineAt(std::int64_t utcSeconds);

// One line of output without its line end: "123456 42" (code, seconds left), or with json
// {"code":"123456","secondsLeft":42}. The plain form of "code" without --watch prints
// the code alone.
std::string FormatCodeLine(const CodeLine& line, bool json);

struct WatchHooks {
    std::function<std::int64_t()> now;  // UTC seconds
    // Waits until the clock reaches untilUtc; false when the command is interrupted.
    std::function<bool(std::int64_t untilUtc)> sleepUntil;
    // Writes one line; false when the output is gone.
    std::function<bool(const std::string& line)> print;
};

// Prints the line of the current code, then sleeps to the next change and prints again,
// until interrupted (kExitOk). kExitFailure when no code can be made or the output fails.
int WatchCodes(const WatchHooks& hooks, bool json);

// The real wait of --watch: SIGINT, SIGTERM and SIGHUP are blocked for the process and
// taken while waiting, so an interruption ends the loop cleanly (the open key is then
// wiped) instead of killing the process.
class SignalSleep {
public:
    SignalSleep();
    ~SignalSleep();
    SignalSleep(const SignalSleep&) = delete;
    SignalSleep& operator=(const SignalSleep&) = delete;

    bool Until(std::int64_t untilUtc);

private:
    struct Saved;
    Saved* m_saved;
};

}  // namespace zotp::cli
