// "code": prints the current one-time password of the enrolment in the user's data folder.
#include <csignal>
#include <cstdint>
#include <iostream>

#include "cli/CodeWatch.h"
#include "cli/Commands.h"
#include "cli/PinInput.h"
#include "clock/Clock.h"
#include "pin/PinOperations.h"
#include "storage/CurrentCredential.h"
#include "storage/DataFolders.h"
#include "storage/ParamEx.h"
#include "storage/Wipe.h"

namespace zotp::cli {
namespace {

constexpr char kPrefix[] = "zentrel-otp-cli: ";

// Exactly 32 upper-case hexadecimal digits, the text of 16 bytes. Lower-case digits are refused.
bool IsKeyText(const std::string& key) {
    return key.size() == 32 && key.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// The code is handled as text, so leading zeros count: "012345" passes, while "12345" and an empty
// string do not.
bool IsCode(const std::string& code) {
    return code.size() == 6 && code.find_first_not_of("0123456789") == std::string::npos;
}

// Says why there is nothing to unlock, or returns kExitOk when there is.
int CheckEnrolment() {
    // The checks run from the outside in, folder, then file, then contents, so the message names
    // the first thing that is missing.
    if (GetLocalDataFolder().empty()) {
        std::cerr << kPrefix << "no data folder: set HOME or XDG_DATA_HOME\n";
        return kExitNoEnrolment;
    }
    if (!ConfigFileExists()) {
        std::cerr << kPrefix << "no enrolment in " << GetLocalDataFolder()
                  << ": register this PC with the desktop program first\n";
        return kExitNoEnrolment;
    }
    CParamEx record;
    record.LoadConfig();
    // What LoadConfig achieved is judged by its result alone: an empty deviceId covers both a
    // record that could not be read and one that lacks the field, which is why the message names
    // both.
    if (record.deviceId.empty()) {
        std::cerr << kPrefix << "the enrolment in " << GetConfigFilePath()
                  << " is damaged or has no device identifier: register this PC again\n";
        return kExitNoEnrolment;
    }
    return kExitOk;
}

// Says why the key did not open; returns the exit status.
int ReportUnlockFailure(const SealResult& result) {
    // Each status becomes a message and an exit code. States that need a new registration or a
    // different program version end as kExitNoEnrolment; a TPM that is out of reach ends as
    // kExitFailure, since the enrolment itself may still be good.
    switch (result.status) {
        case SealStatus::WrongPin:
            std::cerr << kPrefix << "wrong PIN\n";
            return kExitWrongPin;
        case SealStatus::NoRecord:
            std::cerr << kPrefix << "the enrolment is damaged or has no device identifier: "
                      << "register this PC again\n";
            return kExitNoEnrolment;
        case SealStatus::BadSlot:
            std::cerr << kPrefix << "the key in " << GetConfigFilePath()
                      << " is sealed in a way this version does not know (a newer version wrote "
                      << "it, or it is damaged)\n";
            return kExitNoEnrolment;
        case SealStatus::TpmKeyGone:
            std::cerr << kPrefix << "the TPM that sealed the key is gone or was cleared: "
                      << "register this PC again\n";
            return kExitNoEnrolment;
        case SealStatus::TpmLockedOut:
            std::cerr << kPrefix << "the TPM is locked after too many wrong PINs";
            // The waiting time is printed only when one is known; with 0 the sentence ends after
            // "wrong PINs". A lockout shares the exit code of a wrong PIN.
            if (result.retryAfterSeconds > 0) {
                std::cerr << ": try again in " << result.retryAfterSeconds << " seconds";
            }
            std::cerr << '\n';
            return kExitWrongPin;
        case SealStatus::TpmNotPermitted:
            std::cerr << kPrefix << "this user may not use the TPM: an administrator must "
                      << "grant access to its device (usually the group tss)\n";
            return kExitFailure;
        case SealStatus::TpmUnavailable:
            std::cerr << kPrefix << "the TPM that holds the key does not answer\n";
            return kExitFailure;
        default:
            break;
    }
    std::cerr << kPrefix << "the key could not be opened\n";
    return kExitFailure;
}

// Reads the PIN and opens the key, which is then found in CurrentCredential.keyHex. The caller has
// to clear CurrentCredential afterwards, on failure as well as on success.
int Unlock() {
    std::string pin;
    if (!ReadPinLine(pin)) {
        return kExitUsage;
    }
    const SealResult unlocked = UnlockWithPin(pin);
    // Wiped before the status is looked at, so the success path and the failure path both leave
    // this copy of the PIN erased.
    WipeString(pin);
    if (unlocked.status != SealStatus::Ok) {
        return ReportUnlockFailure(unlocked);
    }
    // A PIN that fits does not prove that the opened text is a key, so its form is checked before
    // any code is computed from it.
    if (!IsKeyText(CurrentCredential.keyHex)) {
        std::cerr << kPrefix << "the stored key is unusable: register this PC again\n";
        return kExitNoEnrolment;
    }
    return kExitOk;
}

struct CodeOptions {
    bool watch = false;
    bool json = false;
};

// "--watch" and "--json", each at most once, in any order.
bool ParseCodeOptions(const std::vector<std::string>& args, CodeOptions& options) {
    for (const std::string& arg : args) {
        // Every argument other than "--watch" selects the json flag here, even an unknown one.
        // That is harmless because the next test refuses unknown words before the flag is set. A
        // flag already true means a repeat, so "--json --json" fails at the second word.
        bool& flag = arg == "--watch" ? options.watch : options.json;
        if ((arg != "--watch" && arg != "--json") || flag) {
            return false;
        }
        flag = true;
    }
    return true;
}

// One code, with the key open only for it.
int PrintOneCode(bool json) {
    const std::int64_t now = GetClock().UtcSeconds();
    // The code is computed while the key is open, and the key is cleared on the next line, before
    // the result is checked or printed.
    CodeLine line = CodeLineAt(now);
    CurrentCredential.Clear();
    if (!IsCode(line.code)) {
        std::cerr << kPrefix << "no code could be computed\n";
        return kExitFailure;
    }
    std::cout << (json ? FormatCodeLine(line, true) : line.code) << std::endl;
    WipeString(line.code);
    return kExitOk;
}

// Every code as it begins, until interrupted; the open key is wiped on the way out.
int WatchCodeLines(bool json) {
    // Output to a closed pipe ends the loop through the failed write, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Made before the loop, so a signal that arrives while a line is being printed stays pending
    // until the next wait. It is destroyed on return, after the key has been cleared, so restoring
    // the signal mask cannot end the process ahead of the wipe.
    SignalSleep sleep;
    WatchHooks hooks;
    hooks.now = [] { return GetClock().UtcSeconds(); };
    hooks.sleepUntil = [&sleep](std::int64_t untilUtc) { return sleep.Until(untilUtc); };
    hooks.print = [](const std::string& line) {
        std::cout << line << std::endl;
        // std::endl has flushed by now, so a failed write already shows in the stream's state.
        return static_cast<bool>(std::cout);
    };
    const int status = WatchCodes(hooks, json);
    CurrentCredential.Clear();
    if (status != kExitOk) {
        std::cerr << kPrefix << "the codes could not be written\n";
    }
    return status;
}

int RunCode(const std::vector<std::string>& args) {
    CodeOptions options;
    if (!ParseCodeOptions(args, options)) {
        std::cerr << kPrefix
                  << "'code' takes only --watch and --json; the PIN is read from standard "
                     "input\n";
        return kExitUsage;
    }
    // The enrolment is checked before the PIN is read, so nobody enters a PIN that has nothing to
    // unlock.
    if (const int status = CheckEnrolment(); status != kExitOk) {
        return status;
    }
    if (const int status = Unlock(); status != kExitOk) {
        // Needed because Unlock can fail after opening the key, when its text is not usable.
        CurrentCredential.Clear();
        return status;
    }
    return options.watch ? WatchCodeLines(options.json) : PrintOneCode(options.json);
}

// The initialiser runs during static initialisation, which puts the command into the table before
// main looks it up.
const bool kRegistered = RegisterCommand(
    {"code", "[--watch] [--json]",
     "print the current one-time password (PIN on standard input); --watch: each new one "
     "until interrupted",
     RunCode});

}  // namespace
}  // namespace zotp::cli
