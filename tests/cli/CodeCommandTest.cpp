#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "CliProcess.h"
#include "pin/PinOperations.h"
#include "storage/CurrentCredential.h"
#include "storage/ParamEx.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

namespace fs = std::filesystem;
using test::BuildProgram;
using test::ProcessResult;
using test::RunProcess;
using test::ScopedEnv;
using test::TempDir;

const char kDeviceId[] = "88885A6B7C8D89E0F8412A8B3C48D5E68F7A8B9C";
const char kKeyHex[] = "3132333435363738393031323334353A";
const char kPin[] = "Pin-1234";

// The code of the current minute according to oathtool, or empty when it cannot run.
std::string OathtoolCode(const std::string& keyHex) {
    const std::string command = "oathtool --totp -s 60 -d 6 " + keyHex + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    char line[32] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string code = read ? line : "";
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) {
        code.pop_back();
    }
    return code;
}

class CodeCommandTest : public ::testing::Test {
protected:
    TempDir dir;
    TempDir scratch;
    ScopedEnv xdg{"XDG_DATA_HOME", dir.path().string()};

    void TearDown() override { CurrentCredential.Clear(); }

    void Enrol(const std::string& deviceId) {
        CurrentCredential.Clear();
        CurrentCredential.itCode = "zhangsan";
        CurrentCredential.deviceId = deviceId;
        CurrentCredential.keyHex = kKeyHex;
        ASSERT_TRUE(SetPin(kPin));
        CurrentCredential.Clear();
    }
    ProcessResult Run(const std::vector<std::string>& args, const std::string& input) {
        std::vector<std::string> argv{BuildProgram("zentrel-otp-cli")};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, input, scratch.path());
    }
};

TEST_F(CodeCommandTest, PrintsTheCodeOathtoolComputes) {
    if (OathtoolCode(kKeyHex).empty()) {
        GTEST_SKIP() << "oathtool is not installed";
    }
    Enrol(kDeviceId);
    // Take oathtool's code before and after: one of them is of the minute the CLI saw.
    for (const char* input : {"Pin-1234\n", "PIN-1234\r\n", "pin-1234"}) {
        const std::string before = OathtoolCode(kKeyHex);
        const ProcessResult result = Run({"code"}, input);
        const std::string after = OathtoolCode(kKeyHex);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        ASSERT_EQ(result.out.size(), 7u) << result.out;
        const std::string code = result.out.substr(0, 6);
        EXPECT_EQ(result.out.back(), '\n');
        EXPECT_TRUE(code == before || code == after) << code << " " << before << " " << after;
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CodeCommandTest, ReadsOnlyTheFirstLine) {
    Enrol(kDeviceId);
    EXPECT_EQ(Run({"code"}, "Pin-1234\nsomething else\n").exitCode, 0);
    EXPECT_EQ(Run({"code"}, "wrong\nPin-1234\n").exitCode, 4);
}

TEST_F(CodeCommandTest, RefusesWithAClearMessage) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int exitCode;
        const char* message;
    };
    Enrol(kDeviceId);
    const Case cases[] = {
        {"wrong PIN", {"code"}, "Pin-1235\n", 4, "wrong PIN"},
        {"PIN with a trailing space", {"code"}, "Pin-1234 \n", 4, "wrong PIN"},
        {"no input", {"code"}, "", 2, "no PIN on standard input"},
        {"empty line", {"code"}, "\n", 2, "no PIN on standard input"},
        {"PIN as argument", {"code", "Pin-1234"}, "Pin-1234\n", 2, "takes no arguments"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Run(c.args, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(result.err.find("Pin-1234"), std::string::npos) << c.name;
        EXPECT_EQ(result.err.find(kKeyHex), std::string::npos) << c.name;
    }
}

TEST_F(CodeCommandTest, WithoutAUsableEnrolmentSaysSo) {
    ProcessResult result = Run({"code"}, "Pin-1234\n");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find("no enrolment"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");

    Enrol("");  // a record without a device identifier cannot be unlocked
    result = Run({"code"}, "Pin-1234\n");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find("no device identifier"), std::string::npos) << result.err;

    test::WriteFileBytes(GetConfigFilePath(), "{\"ITCode\":");
    result = Run({"code"}, "Pin-1234\n");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find("damaged"), std::string::npos) << result.err;
}

TEST_F(CodeCommandTest, AnUnusableStoredKeyIsReported) {
    // The PIN matches, but the slot holds no sealed key.
    Enrol(kDeviceId);
    CParamEx record;
    record.LoadConfig();
    record.keySlots[0].sealedKey.clear();
    ASSERT_TRUE(record.SaveConfig());
    const ProcessResult result = Run({"code"}, "Pin-1234\n");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find("unusable"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(CodeCommandTest, NoDataFolderIsReported) {
    ScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv noHome("HOME", std::nullopt);
    const ProcessResult result = Run({"code"}, "Pin-1234\n");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find("no data folder"), std::string::npos) << result.err;
}

TEST_F(CodeCommandTest, AtATerminalThePinIsNotEchoed) {
    Enrol(kDeviceId);
    const std::string before = OathtoolCode(kKeyHex);
    const test::ProcessResult result = test::RunOnTerminal(
        {BuildProgram("zentrel-otp-cli"), "code"}, "PIN: ", "Pin-1234\n", 20000);
    const std::string after = OathtoolCode(kKeyHex);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out.rfind("PIN: ", 0), 0u) << result.out;
    EXPECT_EQ(result.out.find("Pin-1234"), std::string::npos) << result.out;
    if (!before.empty()) {
        const bool shown = result.out.find(before) != std::string::npos ||
                           result.out.find(after) != std::string::npos;
        EXPECT_TRUE(shown) << result.out;
    }
}

// While the companion waits for the PIN, a crash would write no core file with it.
TEST_F(CodeCommandTest, WaitsForThePinWithoutCoreDumps) {
    Enrol(kDeviceId);
    // The companion starts with core files allowed, as a user's shell may set them.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved), 0);
    rlimit allowed = saved;
    allowed.rlim_cur = saved.rlim_max == RLIM_INFINITY ? 1 << 20 : saved.rlim_max;
    if (allowed.rlim_cur == 0) {
        GTEST_SKIP() << "core files cannot be allowed here";
    }
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &allowed), 0);
    std::string limits;
    const test::ProcessResult result = test::RunOnTerminal(
        {BuildProgram("zentrel-otp-cli"), "code"}, "PIN: ", "Pin-1234\n", 20000,
        [&limits](pid_t pid) {
            limits = test::ReadFileBytes("/proc/" + std::to_string(pid) + "/limits");
        });
    setrlimit(RLIMIT_CORE, &saved);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const std::size_t line = limits.find("Max core file size");
    ASSERT_NE(line, std::string::npos) << limits;
    const std::string row = limits.substr(line, limits.find('\n', line) - line);
    std::istringstream fields(row.substr(std::string("Max core file size").size()));
    std::string soft;
    std::string hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "0") << row;
    EXPECT_EQ(hard, "0") << row;
}

TEST(CommandLine, HelpListsTheCommandsAndUnknownOnesAreRefused) {
    TempDir scratch;
    const std::string program = BuildProgram("zentrel-otp-cli");
    ProcessResult result = RunProcess({program, "--help"}, "", scratch.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("\n  code "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("--help"), std::string::npos) << result.out;

    result = RunProcess({program}, "", scratch.path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("\n  code "), std::string::npos) << result.err;

    result = RunProcess({program, "codes"}, "", scratch.path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("unknown command 'codes'"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace zotp
