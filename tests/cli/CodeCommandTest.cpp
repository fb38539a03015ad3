/*
 * Tests the command-line companion from outside: each test runs the built program as a child and
 * checks its exit code and both output streams. Enrol writes a record from this process into a
 * temporary data folder, and the child finds it through the inherited XDG_DATA_HOME. Run feeds the
 * PIN from a file, RunOnTerminal types it at a prompt, and RunWatchUntilSignal handles the watch,
 * which does not end by itself. The exit codes expected here are 0 for success, 2 for bad usage or
 * no PIN, 3 for an enrolment that cannot be used and 4 for a wrong PIN.
 */
#include <gtest/gtest.h>
#include <json/reader.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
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
// The tests write this PIN out again in their input strings, so a change here must be made there
// too.
const char kPin[] = "Pin-1234";

// The code of the current minute according to oathtool, or empty when it cannot run.
std::string OathtoolCode(const std::string& keyHex) {
    return test::OathtoolCode(keyHex, std::time(nullptr)).value_or("");
}

Json::Value ParseJson(const std::string& text) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    // A failed parse is recorded but does not stop the test, so callers check isObject before they
    // use the result.
    EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors << text;
    return root;
}

struct WatchResult {
    int exitCode = -1;  // -1: killed, or did not end in time
    std::string firstLine;
    std::string err;
};

// Starts the program with `input` on its standard input, waits (bounded) for its first
// line of output, sends it `signal` and collects how it ended.
WatchResult RunWatchUntilSignal(const std::vector<std::string>& argv, const std::string& input,
                                int signal) {
    WatchResult result;
    // In each pair, entry 0 is the reading end and entry 1 the writing end.
    int in[2];
    int out[2];
    int err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
        return result;
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child drops the pipe ends it was born with once they are copied to 0, 1 and 2. Its
        // own copy of in[1] would otherwise keep its standard input from ever reaching the end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent gives up the child's ends. If it kept out[1] or err[1] open, its reads would
    // never see the end of the stream after the child exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    (void)!write(in[1], input.data(), input.size());
    // Closing right after the write lets the child see the end of its input behind the PIN.
    close(in[1]);
    std::string seen;
    char buffer[256];
    for (;;) {
        // Each wait for output lasts at most 20 seconds. A timeout, the end of the stream or the
        // first newline ends the loop.
        pollfd wait{out[0], POLLIN, 0};
        if (poll(&wait, 1, 20000) <= 0) {
            break;
        }
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find('\n') != std::string::npos) {
            break;
        }
    }
    // With no newline, find gives npos and substr takes all that was seen; after a timeout without
    // output the line is empty, which the test rejects.
    result.firstLine = seen.substr(0, seen.find('\n'));
    kill(pid, signal);
    // Bounded: a watch that ignored the signal is killed and counts as a failure.
    int status = 0;
    bool ended = false;
    // 200 rounds of 50 ms give the child about 10 seconds to react. WNOHANG makes waitpid return 0
    // at once while the child still runs.
    for (int i = 0; i < 200 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
            // A poll on no descriptors serves as a sleep of 50 ms.
            pollfd idle{-1, 0, 0};
            poll(&idle, 0, 50);
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // The child has been collected by now, so its end of the pipe is closed and the loop stops
    // once the remaining text is read.
    while (true) {
        const ssize_t n = read(err[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        result.err.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    close(err[0]);
    // A child that had to be killed counts as -1, and so does one that died from the signal
    // instead of handling it and exiting.
    result.exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Gives each test an empty data folder and a separate scratch folder for the streams of the child.
// dir must stay declared ahead of xdg, which takes its path from it.
class CodeCommandTest : public ::testing::Test {
protected:
    TempDir dir;
    TempDir scratch;
    ScopedEnv xdg{"XDG_DATA_HOME", dir.path().string()};

    // CurrentCredential is shared by the whole process, so a test that stopped early must not
    // leave its key to the next one.
    void TearDown() override { CurrentCredential.Clear(); }

    // Fills the global credential, lets SetPin store it under the PIN and clears it again. A
    // failed ASSERT here leaves only this helper, not the calling test.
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

// The three inputs show that letter case in the PIN does not matter and that the line may end in a
// newline, in a carriage return and newline, or with the input itself.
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
        // Six digits and a newline make 7 characters. This is an ASSERT because the substr and
        // back calls below rely on the size.
        ASSERT_EQ(result.out.size(), 7u) << result.out;
        const std::string code = result.out.substr(0, 6);
        EXPECT_EQ(result.out.back(), '\n');
        EXPECT_TRUE(code == before || code == after) << code << " " << before << " " << after;
        EXPECT_EQ(result.err, "");
    }
}

// Works without oathtool too: before is then empty and only the comparison of the code is left
// out.
TEST_F(CodeCommandTest, JsonGivesTheCodeAndItsSecondsLeft) {
    Enrol(kDeviceId);
    const std::string before = OathtoolCode(kKeyHex);
    const ProcessResult result = Run({"code", "--json"}, "Pin-1234\n");
    const std::string after = OathtoolCode(kKeyHex);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
    const Json::Value root = ParseJson(result.out);
    ASSERT_TRUE(root.isObject()) << result.out;
    // getMemberNames returns the names sorted, so this equality also fails on an extra member.
    EXPECT_EQ(root.getMemberNames(), (std::vector<std::string>{"code", "secondsLeft"}));
    ASSERT_TRUE(root["code"].isString());
    ASSERT_TRUE(root["secondsLeft"].isInt());
    // The seconds left run from 1 to 60; a 0 would offer a code that has already expired.
    EXPECT_GE(root["secondsLeft"].asInt(), 1);
    EXPECT_LE(root["secondsLeft"].asInt(), 60);
    const std::string code = root["code"].asString();
    EXPECT_EQ(code.size(), 6u);
    if (!before.empty()) {
        EXPECT_TRUE(code == before || code == after) << code << " " << before << " " << after;
    }
}

// The watch runs until a signal ends it: then it exits 0 at once, with what it printed.
TEST_F(CodeCommandTest, WatchPrintsUntilInterruptedAndThenExitsCleanly) {
    Enrol(kDeviceId);
    // Two signals in two output forms make four runs, each with a fresh child.
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::to_string(signal) + (json ? " json" : ""));
            std::vector<std::string> args{BuildProgram("zentrel-otp-cli"), "code", "--watch"};
            if (json) {
                args.push_back("--json");
            }
            const WatchResult result = RunWatchUntilSignal(args, "Pin-1234\n", signal);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err, "");
            ASSERT_FALSE(result.firstLine.empty());
            std::string code;
            int left = 0;
            if (json) {
                const Json::Value root = ParseJson(result.firstLine);
                ASSERT_TRUE(root.isObject()) << result.firstLine;
                code = root["code"].asString();
                left = root["secondsLeft"].asInt();
            } else {
                std::istringstream fields(result.firstLine);
                // The code is read as text, so a leading zero survives. Rebuilding the line from
                // the two fields, for example "012345 42", proves that it holds one space and
                // nothing more.
                fields >> code >> left;
                EXPECT_EQ(result.firstLine, code + " " + std::to_string(left));
            }
            EXPECT_EQ(code.size(), 6u) << result.firstLine;
            EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
            EXPECT_GE(left, 1);
            EXPECT_LE(left, 60);
        }
    }
}

// A right PIN is accepted whatever follows it, and a wrong first line gives 4 even though the
// right PIN stands on the second.
TEST_F(CodeCommandTest, ReadsOnlyTheFirstLine) {
    Enrol(kDeviceId);
    EXPECT_EQ(Run({"code"}, "Pin-1234\nsomething else\n").exitCode, 0);
    EXPECT_EQ(Run({"code"}, "wrong\nPin-1234\n").exitCode, 4);
}

// A table of refusals, each with its exit code and a part of its message. The trailing space shows
// that only the line ending is taken off the PIN, and an empty line counts as no PIN rather than a
// wrong one.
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
        {"PIN as argument", {"code", "Pin-1234"}, "Pin-1234\n", 2, "takes only --watch and --json"},
        {"unknown option", {"code", "--follow"}, "Pin-1234\n", 2, "takes only"},
        {"option twice", {"code", "--watch", "--json", "--watch"}, "Pin-1234\n", 2, "takes only"},
    };
    for (const Case& c : cases) {
        const ProcessResult result = Run(c.args, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        // The messages must not repeat the PIN, not even when it was passed as an argument, and
        // must not show the key.
        EXPECT_EQ(result.err.find("Pin-1234"), std::string::npos) << c.name;
        EXPECT_EQ(result.err.find(kKeyHex), std::string::npos) << c.name;
    }
}

// Three states of one data folder in order: no record at all, a record without a device
// identifier, and a file cut off in the middle of its JSON. Each has its own message, but they
// share exit code 3.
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
    // Only the key is removed, and the PIN data stays as Enrol wrote it. That is why 3 is expected
    // here and not 4, the code for a wrong PIN.
    record.keySlots[0].sealedKey.clear();
    ASSERT_TRUE(record.SaveConfig());
    const ProcessResult result = Run({"code"}, "Pin-1234\n");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find("unusable"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(CodeCommandTest, NoDataFolderIsReported) {
    // HOME has to go as well, because the XDG rules fall back to a folder below it when
    // XDG_DATA_HOME is unset.
    ScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv noHome("HOME", std::nullopt);
    const ProcessResult result = Run({"code"}, "Pin-1234\n");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.err.find("no data folder"), std::string::npos) << result.err;
}

// A terminal echoes what is typed unless the program turns that off, and RunOnTerminal returns all
// that was shown, so an echoed PIN would appear in out.
TEST_F(CodeCommandTest, AtATerminalThePinIsNotEchoed) {
    Enrol(kDeviceId);
    const std::string before = OathtoolCode(kKeyHex);
    const test::ProcessResult result = test::RunOnTerminal(
        {BuildProgram("zentrel-otp-cli"), "code"}, "PIN: ", "Pin-1234\n", 20000);
    const std::string after = OathtoolCode(kKeyHex);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // rfind with position 0 can match only at the start, so the prompt must be the first thing
    // shown.
    EXPECT_EQ(result.out.rfind("PIN: ", 0), 0u) << result.out;
    EXPECT_EQ(result.out.find("Pin-1234"), std::string::npos) << result.out;
    if (!before.empty()) {
        // The code is searched for anywhere in the text, since the prompt stands before it and a
        // terminal may turn a newline into a carriage return and newline.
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
    // With no hard limit, 1 << 20 bytes, which is 1 MiB, are allowed; otherwise the soft limit
    // goes up to the hard one. A hard limit of 0 leaves nothing to raise, and the test is skipped.
    allowed.rlim_cur = saved.rlim_max == RLIM_INFINITY ? 1 << 20 : saved.rlim_max;
    if (allowed.rlim_cur == 0) {
        GTEST_SKIP() << "core files cannot be allowed here";
    }
    // Limits pass through fork and execv, so this process sets its own before it starts the child.
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &allowed), 0);
    std::string limits;
    // The callback runs after the prompt has appeared and before the PIN is typed, so the child is
    // still waiting and its entry in /proc can be read.
    const test::ProcessResult result = test::RunOnTerminal(
        {BuildProgram("zentrel-otp-cli"), "code"}, "PIN: ", "Pin-1234\n", 20000,
        [&limits](pid_t pid) {
            limits = test::ReadFileBytes("/proc/" + std::to_string(pid) + "/limits");
        });
    // Restored before the checks, because a failed ASSERT would leave the test with the limit
    // still changed.
    setrlimit(RLIMIT_CORE, &saved);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    const std::size_t line = limits.find("Max core file size");
    ASSERT_NE(line, std::string::npos) << limits;
    const std::string row = limits.substr(line, limits.find('\n', line) - line);
    // The label itself contains spaces, so it is cut off first; the next two fields are then the
    // soft and the hard limit.
    std::istringstream fields(row.substr(std::string("Max core file size").size()));
    std::string soft;
    std::string hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, "0") << row;
    // With the hard limit at 0 as well, an unprivileged process cannot raise the soft one again.
    EXPECT_EQ(hard, "0") << row;
}

// The newline and two spaces before "code" match it only as an entry at the start of a line. Help
// asked for goes to standard output with 0, while a call without a command gets the list on
// standard error with 2.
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

    // "codes" begins with a real command, so this also shows that a name must match in full.
    result = RunProcess({program, "codes"}, "", scratch.path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("unknown command 'codes'"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace zotp
