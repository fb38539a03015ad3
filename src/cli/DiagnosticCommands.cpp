/*
 * Puts single operations to the OTP server and prints what came back. RunRequest matches the first
 * argument against RequestNames and hands the rest to RunNamed, which takes off the save option,
 * checks the arguments and picks the call on the HttpUtil. GetDeviceID and SyncTime first need the
 * enrolment from config.json copied into the global CurrentCredential. Results go to standard
 * output and error messages to standard error, and the exit status follows the server's result
 * text.
 */
#include "cli/DiagnosticCommands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <vector>

#include "cli/Commands.h"
#include "cli/JsonOutput.h"
#include "cli/PinInput.h"
#include "cli/TerminalText.h"
#include "crypto/Encoding.h"
#include "net/HttpUtil.h"
#include "storage/CurrentCredential.h"
#include "storage/DataFolders.h"
#include "storage/ParamEx.h"
#include "storage/Wipe.h"

namespace zotp::cli {
namespace {

constexpr char kPrefix[] = "zentrel-otp-cli: ";

// Written by hand beside RequestNames and the branches of RunNamed: a new operation needs a line
// here too, or it would work without being listed.
constexpr char kRequestHelp[] =
    "Usage: zentrel-otp-cli request NAME [ARGS]\n"
    "Runs one server operation and prints its result text on the first line, then one\n"
    "line NAME=VALUE per value it returned. Exit status 0 only when the result is OK.\n"
    "\n"
    "  GetVersion                      newest version and download address\n"
    "  GetCaptcha [--save FILE]        a captcha picture (Base64 JPEG, or JPEG bytes in FILE)\n"
    "  verifyPC64User LOGIN [EMPLOYEE_NO] [--save FILE]\n"
    "                                  registers LOGIN. Reads the login password from the\n"
    "                                  first line of standard input, fetches a captcha and\n"
    "                                  shows it on standard error (or saves it to FILE),\n"
    "                                  then reads the captcha answer from the next line.\n"
    "                                  Nothing is stored on this PC.\n"
    "  GetDeviceID                     the key check value the server holds for the\n"
    "                                  enrolment in config.json\n"
    "  SyncTime                        reports this PC's clock for that enrolment\n"
    "  cancelUser                      cancels that enrolment on the server (config.json\n"
    "                                  is left in place)\n"
    "\n"
    "The server and its trust anchor are the deployment's (ZOTP_SERVER, ZOTP_TRUST_ANCHOR).\n";

// The server's texts are shown escaped: an answer must not be able to drive the terminal.
int Report(const std::u16string& result, const std::vector<std::string>& lines) {
    std::cout << EscapeForTerminal(WideToUtf8(result)) << '\n';
    for (const std::string& line : lines) {
        std::cout << EscapeForTerminal(line) << '\n';
    }
    std::cout.flush();
    // The unescaped text is compared, and only an exact OK gives exit status 0. The value lines
    // above are printed for a failed call as well.
    return result == u"OK" ? kExitOk : kExitFailure;
}

// check-server --json: one object, {"result":TEXT,"ok":BOOL,"serverVersion":TEXT or null,
// "ownVersion":TEXT}; the server's version is null when it did not answer with one.
int ReportCheckServerJson(const std::u16string& result, const std::string& serverVersion) {
    const bool ok = result == u"OK";
    std::cout << "{\"result\":" << JsonString(WideToUtf8(result))
              << ",\"ok\":" << (ok ? "true" : "false")
              << ",\"serverVersion\":" << (ok ? JsonString(serverVersion) : "null")
              << ",\"ownVersion\":" << JsonString(GetOwnFileVersion()) << "}" << std::endl;
    return ok ? kExitOk : kExitFailure;
}

// GetDeviceID and SyncTime speak for the enrolment in config.json.
bool LoadEnrolment() {
    CParamEx record;
    record.LoadConfig();
    if (record.itCode.empty() || record.deviceId.empty()) {
        std::cerr << kPrefix << "no enrolment in " << GetLocalDataFolder()
                  << ": register this PC with the desktop program first\n";
        return false;
    }
    // GetDeviceID and SyncTime take no login or device argument, so the enrolment is handed over
    // through this global, which has to be filled before they are called.
    CurrentCredential.itCode = record.itCode;
    CurrentCredential.deviceId = record.deviceId;
    return true;
}

int RunCaptcha(const std::string& saveFile) {
    std::string picture;
    const std::u16string result = GetHttpUtil().GetCaptcha(picture);
    if (result == u"OK" && !saveFile.empty()) {
        if (!SaveCaptchaPicture(picture, saveFile)) {
            std::cerr << kPrefix << "cannot write " << saveFile << '\n';
            // The server did its part, so its result text is still printed. Report's status is
            // dropped, because the command fails when the picture could not be saved.
            Report(result, {});
            return kExitFailure;
        }
        return Report(result, {"picture=" + saveFile});
    }
    return Report(result, {"picture=" + picture});
}

// Works as a dialogue: the password is read first, then the captcha is fetched and shown, then its
// answer is read. A script must supply its input lines in that order. Once the password has been
// read, each way out wipes it.
int RunVerify(const std::vector<std::string>& args, const std::string& saveFile) {
    if (args.empty() || args.size() > 2) {
        std::cerr << kRequestHelp;
        return kExitUsage;
    }
    const std::string& login = args[0];
    const std::string employeeNo = args.size() > 1 ? args[1] : std::string();
    std::string password;
    if (!ReadRequiredSecret("Password: ", "password", password)) {
        return kExitUsage;
    }
    HttpUtil& http = GetHttpUtil();
    std::string picture;
    const std::u16string fetched = http.GetCaptcha(picture);
    if (fetched != u"OK") {
        WipeString(password);
        return Report(fetched, {});
    }
    // A picture that cannot be saved is shown as Base64 instead, so the user can still answer it.
    // Standard output is kept for the result.
    if (!saveFile.empty() && SaveCaptchaPicture(picture, saveFile)) {
        std::cerr << "Captcha picture saved to " << saveFile << '\n';
    } else {
        std::cerr << "Captcha picture (Base64 JPEG):\n" << EscapeForTerminal(picture) << '\n';
    }
    std::string answer;
    if (!ReadRequiredSecret("Captcha: ", "captcha answer", answer)) {
        WipeString(password);
        return kExitUsage;
    }
    const std::u16string result = http.verifyPC64User(login, password, employeeNo, answer);
    WipeString(password);
    WipeString(answer);
    // The open token key has no further use here and does not outlive the command.
    WipeString(CurrentCredential.keyHex);
    return Report(result, {});
}

// Takes its own copy of the arguments because TakeSaveOption removes items from it. Expects a name
// from RequestNames: whatever matches no branch reaches the last line, so a name added to that
// list without a branch here would run SyncTime.
int RunNamed(const std::string& name, std::vector<std::string> args) {
    std::string saveFile;
    if (!TakeSaveOption(args, saveFile)) {
        std::cerr << kRequestHelp;
        return kExitUsage;
    }
    if (name == "verifyPC64User") {
        return RunVerify(args, saveFile);
    }
    // verifyPC64User has returned by now. The other operations take no positional arguments, and
    // only GetCaptcha has a picture to save, so GetVersion --save x is a usage error.
    if (!args.empty() || (!saveFile.empty() && name != "GetCaptcha")) {
        std::cerr << kRequestHelp;
        return kExitUsage;
    }
    HttpUtil& http = GetHttpUtil();
    if (name == "GetVersion") {
        std::string version;
        std::string url;
        const std::u16string result = http.GetVersion(version, url);
        return Report(result, {"newestVersion=" + version, "downloadUrl=" + url});
    }
    if (name == "GetCaptcha") {
        return RunCaptcha(saveFile);
    }
    if (name == "cancelUser") {
        return Report(http.cancelUser(), {});
    }
    if (!LoadEnrolment()) {
        return kExitNoEnrolment;
    }
    if (name == "GetDeviceID") {
        std::string keyCheck;
        const std::u16string result = http.GetDeviceID(keyCheck);
        return Report(result, {"keyCheck=" + keyCheck});
    }
    return Report(http.SyncTime(), {});
}

// These two constants exist for their initialisers, which register the commands at program start.
const bool kCheckServer = RegisterCommand(
    {"check-server", "[--json]", "ask the OTP server for its newest version", RunCheckServer});
const bool kRequest =
    RegisterCommand({"request", "NAME",
                     "run one server operation (request --help for names and input)", RunRequest});

}  // namespace

// Splits "--save FILE" off the arguments; false when it has no file name.
bool TakeSaveOption(std::vector<std::string>& args, std::string& file) {
    // Takes the first --save wherever it stands: LOGIN --save a.jpg 42 leaves LOGIN 42. A second
    // one stays in the list, and the caller judges it as an ordinary argument. Without the option
    // the result is true and file is untouched.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--save") {
            if (i + 1 >= args.size()) {
                return false;
            }
            file = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i),
                       args.begin() + static_cast<long>(i) + 2);
            return true;
        }
    }
    return true;
}

// Writes the JPEG bytes of the Base64 picture to a new file of this user only.
bool SaveCaptchaPicture(const std::string& base64, const std::string& file) {
    // Base64 yields three bytes for four characters, so the text length is more than enough room.
    // size goes in as that room and holds the decoded length afterwards.
    std::vector<unsigned char> jpeg(base64.size());
    std::size_t size = jpeg.size();
    // Decoding comes before open, so bad Base64 neither creates a file nor empties an existing
    // one.
    if (!Base64Decode(base64, jpeg.data(), size)) {
        return false;
    }
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, jpeg.data(), size) == static_cast<ssize_t>(size);
    // close stands first so that it runs even after a failed write; with the operands swapped the
    // descriptor would leak. Its result counts too, since close can report a late write error.
    return close(fd) == 0 && written;
}

const std::vector<std::string>& RequestNames() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // RunRequest compares the names exactly, including upper and lower case.
    static const std::vector<std::string> names{"GetVersion",  "GetCaptcha", "verifyPC64User",
                                                "GetDeviceID", "SyncTime",   "cancelUser"};
    return names;
}

int RunCheckServer(const std::vector<std::string>& args) {
    // The option counts only as the sole argument; anything else, even --json given twice, is a
    // usage error.
    const bool json = args.size() == 1 && args[0] == "--json";
    if (!args.empty() && !json) {
        std::cerr << "Usage: zentrel-otp-cli check-server [--json]\n";
        return kExitUsage;
    }
    std::string version;
    std::string url;
    const std::u16string result = GetHttpUtil().GetVersion(version, url);
    if (json) {
        return ReportCheckServerJson(result, version);
    }
    return Report(result, {"server version: " + version, "own version: " + GetOwnFileVersion()});
}

int RunRequest(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::cerr << kRequestHelp;
        return kExitUsage;
    }
    // Help that was asked for goes to standard output with status 0; the same text after a mistake
    // goes to standard error with the usage status.
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kRequestHelp;
        return kExitOk;
    }
    for (const std::string& name : RequestNames()) {
        if (args[0] == name) {
            return RunNamed(name, std::vector<std::string>(args.begin() + 1, args.end()));
        }
    }
    std::cerr << kPrefix << "unknown operation '" << args[0] << "'\n" << kRequestHelp;
    return kExitUsage;
}

}  // namespace zotp::cli
