// "code": prints the current one-time password of the enrolment in the user's data folder.
#include <iostream>

#include "cli/Commands.h"
#include "cli/PinInput.h"
#include "otp/OtpGenerator.h"
#include "pin/PinOperations.h"
#include "storage/CurrentCredential.h"
#include "storage/DataFolders.h"
#include "storage/ParamEx.h"
#include "storage/Wipe.h"

namespace zotp::cli {
namespace {

constexpr char kPrefix[] = "zentrel-otp-cli: ";

bool IsKeyText(const std::string& key) {
    return key.size() == 32 && key.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

bool IsCode(const std::string& code) {
    return code.size() == 6 && code.find_first_not_of("0123456789") == std::string::npos;
}

// Says why there is nothing to unlock, or returns kExitOk when there is.
int CheckEnrolment() {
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
    if (record.deviceId.empty()) {
        std::cerr << kPrefix << "the enrolment in " << GetConfigFilePath()
                  << " is damaged or has no device identifier: register this PC again\n";
        return kExitNoEnrolment;
    }
    return kExitOk;
}

int Unlock() {
    std::string pin;
    const bool read = ReadPinLine(pin);
    if (!read || pin.empty()) {
        WipeString(pin);
        std::cerr << kPrefix << "no PIN on standard input\n";
        return kExitUsage;
    }
    const bool unlocked = LoginWithPin(pin);
    WipeString(pin);
    if (!unlocked) {
        std::cerr << kPrefix << "wrong PIN\n";
        return kExitWrongPin;
    }
    if (!IsKeyText(CurrentCredential.keyHex)) {
        std::cerr << kPrefix << "the stored key is unusable: register this PC again\n";
        return kExitNoEnrolment;
    }
    return kExitOk;
}

int RunCode(const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::cerr << kPrefix << "'code' takes no arguments; the PIN is read from standard input\n";
        return kExitUsage;
    }
    if (const int status = CheckEnrolment(); status != kExitOk) {
        return status;
    }
    if (const int status = Unlock(); status != kExitOk) {
        CurrentCredential.Clear();
        return status;
    }
    const std::string code = GetOtpCode();
    CurrentCredential.Clear();
    if (!IsCode(code)) {
        std::cerr << kPrefix << "no code could be computed\n";
        return kExitFailure;
    }
    std::cout << code << std::endl;
    return kExitOk;
}

const bool kRegistered = RegisterCommand(
    {"code", "", "print the current one-time password (PIN on standard input)", RunCode});

}  // namespace
}  // namespace zotp::cli
