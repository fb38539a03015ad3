// "enrol": registers this PC from the terminal and seals the new token key under a PIN,
// the same way the registration and set-PIN dialogs do.
#include <iostream>

#include "cli/Commands.h"
#include "cli/DiagnosticCommands.h"
#include "cli/PinInput.h"
#include "cli/TerminalText.h"
#include "crypto/Encoding.h"
#include "net/HttpUtil.h"
#include "pin/PinEntryRules.h"
#include "pin/PinOperations.h"
#include "storage/ConfigLock.h"
#include "storage/CurrentCredential.h"
#include "storage/DataFolders.h"
#include "storage/ParamEx.h"
#include "storage/Wipe.h"

namespace zotp::cli {
namespace {

constexpr char kPrefix[] = "zentrel-otp-cli: ";

constexpr char kEnrolHelp[] =
    "Usage: zentrel-otp-cli enrol LOGIN [EMPLOYEE_NO] [--save FILE]\n"
    "Registers this PC for LOGIN and seals the token key under a new PIN in config.json.\n"
    "Standard input, one line each (without echo on a terminal):\n"
    "  1. the login password\n"
    "  2. the captcha answer: the picture is saved to FILE (or shown on standard error as\n"
    "     Base64 JPEG), and the line \"session=ID\" names its captcha session on standard output\n"
    "  3. the new PIN (6 to 20 characters)\n"
    "  4. the new PIN again\n"
    "The PIN is checked before the server is asked: a server enrolment replaces the login's\n"
    "earlier one. An existing enrolment is never replaced: remove config.json first.\n"
    "Prints the result text; exit status 0 only when the PC is enrolled.\n";

// The secrets read from standard input, wiped on every path out.
struct Secrets {
    std::string password;
    std::string captcha;
    std::string pin;
    std::string confirm;
    ~Secrets() {
        WipeString(password);
        WipeString(captcha);
        WipeString(pin);
        WipeString(confirm);
    }
};

// The length of UTF-8 text in UTF-16 code units, which is what the PIN rule counts.
std::size_t Utf16Length(const std::string& utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            units += (byte >= 0xF0) ? 2 : 1;  // a four-byte sequence needs a surrogate pair
        }
    }
    return units;
}

// The set-PIN dialog's rules for the two entries; prints why they are refused.
bool CheckNewPin(const std::string& pin, const std::string& confirm) {
    if (!IsUtf8Text(pin)) {
        std::cerr << kPrefix << "the PIN is not valid UTF-8 text\n";
        return false;
    }
    if (Utf16Length(pin) < kMinPinLength) {
        std::cerr << kPrefix << "the PIN must have at least " << kMinPinLength << " characters\n";
        return false;
    }
    // The set-PIN dialog's first field takes no more than this.
    constexpr std::size_t kMaxPinLength = 20;
    if (Utf16Length(pin) > kMaxPinLength) {
        std::cerr << kPrefix << "the PIN must have at most " << kMaxPinLength << " characters\n";
        return false;
    }
    if (pin != confirm) {
        std::cerr << kPrefix << "the two PINs differ\n";
        return false;
    }
    return true;
}

int Fail(const std::u16string& result) {
    std::cout << EscapeForTerminal(WideToUtf8(result)) << std::endl;
    CurrentCredential.Clear();
    return kExitFailure;
}

int RunEnrol(const std::vector<std::string>& argv) {
    std::vector<std::string> args = argv;
    std::string saveFile;
    if (!TakeSaveOption(args, saveFile)) {
        std::cerr << kEnrolHelp;
        return kExitUsage;
    }
    if (args.size() == 1 && args[0] == "--help") {
        std::cout << kEnrolHelp;
        return kExitOk;
    }
    if (args.empty() || args.size() > 2 || args[0].empty() || args[0].starts_with("-")) {
        std::cerr << kEnrolHelp;
        return kExitUsage;
    }
    const std::string& login = args[0];
    // config.json keeps the login as UTF-8 text; other bytes would be stored changed
    // and then be unknown to the server.
    if (!IsUtf8Text(login)) {
        std::cerr << kPrefix << "the login is not valid UTF-8 text\n";
        return kExitUsage;
    }
    const std::string employeeNo = args.size() > 1 ? args[1] : std::string();
    if (ConfigFileExists()) {
        std::cerr << kPrefix << "this PC is already enrolled (" << GetConfigFilePath()
                  << "); remove that file to register again\n";
        return kExitFailure;
    }
    // The server's enrolment replaces the login's earlier one, so everything that could
    // still refuse the new one is checked before the server is asked.
    if (!CanWriteLocalDataFolder()) {
        std::cerr << kPrefix << "cannot write to the data folder "
                  << (GetLocalDataFolder().empty() ? std::string("(none)") : GetLocalDataFolder())
                  << "\n";
        return kExitFailure;
    }

    Secrets secrets;
    if (!ReadRequiredSecret("Password: ", "password", secrets.password)) {
        return kExitUsage;
    }
    HttpUtil& http = GetHttpUtil();
    std::string picture;
    if (const std::u16string fetched = http.GetCaptcha(picture); fetched != u"OK") {
        return Fail(fetched);
    }
    if (!saveFile.empty() && SaveCaptchaPicture(picture, saveFile)) {
        std::cerr << "Captcha picture saved to " << saveFile << '\n';
    } else {
        std::cerr << "Captcha picture (Base64 JPEG):\n" << EscapeForTerminal(picture) << '\n';
    }
    std::cout << "session=" << EscapeForTerminal(http.SessionId()) << std::endl;
    if (!ReadRequiredSecret("Captcha: ", "captcha answer", secrets.captcha) ||
        !ReadRequiredSecret("New PIN: ", "PIN", secrets.pin) ||
        !ReadRequiredSecret("New PIN again: ", "PIN confirmation", secrets.confirm)) {
        return kExitUsage;
    }
    if (!CheckNewPin(secrets.pin, secrets.confirm)) {
        return kExitUsage;
    }

    // From the last look at config.json to its write, no other enrolment or PIN change
    // of this user runs; one that finished meanwhile is not replaced.
    const ConfigFileLock lock;
    if (!lock.held()) {
        std::cerr << kPrefix << "cannot lock " << GetConfigLockPath() << '\n';
        return kExitFailure;
    }
    if (ConfigFileExists()) {
        std::cerr << kPrefix << "this PC was enrolled by another enrolment meanwhile ("
                  << GetConfigFilePath() << "); nothing was changed\n";
        return kExitFailure;
    }
    const std::u16string result =
        http.verifyPC64User(login, secrets.password, employeeNo, secrets.captcha);
    if (result != u"OK") {
        return Fail(result);
    }
    const bool sealed = SetPin(secrets.pin);
    CurrentCredential.Clear();
    if (!sealed) {
        std::cerr << kPrefix << "the server enrolled this PC, but " << GetConfigFilePath()
                  << " could not be written: this PC has no usable enrolment and the earlier"
                     " one of "
                  << login << " is no longer valid; register again\n";
        return kExitFailure;
    }
    std::cout << "OK" << std::endl;
    return kExitOk;
}

const bool kRegistered =
    RegisterCommand({"enrol", "LOGIN",
                     "register this PC and seal its key under a new PIN (enrol --help)", RunEnrol});

}  // namespace
}  // namespace zotp::cli
