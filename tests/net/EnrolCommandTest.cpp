// zentrel-otp-cli enrol, run as a process against the development server: the captcha
// answer is typed only after the program has named its captcha session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CliServerFixture.h"
#include "cli/CliProcess.h"
#include "storage/ConfigLock.h"
#include "storage/DataFolders.h"
#include "storage/ParamEx.h"
#include "support/TestSupport.h"

extern char** environ;

namespace zotp {
namespace {

// A child process whose standard input and output the test drives line by line.
class Conversation {
public:
    // Standard error is kept in a pipe for ReadErr (it holds far less than a pipe's buffer).
    explicit Conversation(std::vector<std::string> argv) {
        int in[2];
        int out[2];
        int err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> args;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        m_err = err[0];
        m_in = in[1];
        m_out = fdopen(out[0], "r");
    }

    ~Conversation() {
        CloseInput();
        if (m_out != nullptr) {
            fclose(m_out);
        }
        Wait();
        if (m_err >= 0) {
            close(m_err);
        }
    }

    // Everything written to standard error; call after Wait.
    std::string ReadErr() {
        std::string text;
        char buffer[4096];
        for (ssize_t n = 0; m_err >= 0 && (n = read(m_err, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

    bool running() const { return m_pid > 0 && m_out != nullptr; }
    pid_t pid() const { return m_pid; }

    void Type(const std::string& text) {
        ASSERT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }

    void CloseInput() {
        if (m_in >= 0) {
            close(m_in);
            m_in = -1;
        }
    }

    // The next line of output without its line break; false at the end of output.
    bool ReadLine(std::string& line) {
        line.clear();
        for (int c = fgetc(m_out); c != EOF; c = fgetc(m_out)) {
            if (c == '\n') {
                return true;
            }
            line.push_back(static_cast<char>(c));
        }
        return !line.empty();
    }

    int Wait() {
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            m_pid = -1;
        }
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_err = -1;
    FILE* m_out = nullptr;
    int m_status = -1;
};

class EnrolCommandTest : public test::CliServerTest {
protected:
    static constexpr char kVerifyPath[] = "/otp/pcotp/pcotp!verifyPC64User.action";

    // Runs "enrol user01", answers the captcha it names, and types the two PINs.
    // Returns the exit status; out collects the lines after the session line, and m_err
    // what it wrote to standard error. atSession runs once the captcha session is named,
    // before the answer is typed; afterInput once all input is typed.
    int Enrol(const std::string& pin, const std::string& confirm, std::vector<std::string>& out,
              const std::function<void(pid_t)>& atSession = {},
              const std::function<void(pid_t)>& afterInput = {}) {
        Conversation cli({test::BuildProgram("zentrel-otp-cli"), "enrol", "user01"});
        EXPECT_TRUE(cli.running());
        cli.Type(std::string(kPassword) + "\n");
        std::string line;
        std::string session;
        while (cli.ReadLine(line)) {
            if (line.rfind("session=", 0) == 0) {
                session = line.substr(8);
                break;
            }
        }
        EXPECT_FALSE(session.empty());
        const std::string answer = m_server->CaptchaAnswer(session);
        EXPECT_EQ(answer.size(), 4u);
        if (atSession) {
            atSession(cli.pid());
        }
        cli.Type(answer + "\n" + pin + "\n" + confirm + "\n");
        cli.CloseInput();
        if (afterInput) {
            afterInput(cli.pid());
        }
        while (cli.ReadLine(line)) {
            out.push_back(line);
        }
        const int status = cli.Wait();
        m_err = cli.ReadErr();
        return status;
    }
    const std::string& Err() const { return m_err; }

    std::string m_err;
};

TEST_F(EnrolCommandTest, EnrolsAndTheCodeIsAcceptedByTheServer) {
    std::vector<std::string> out;
    ASSERT_EQ(Enrol("pin-4711", "pin-4711", out), 0);
    ASSERT_EQ(out, std::vector<std::string>{"OK"});
    ASSERT_TRUE(ConfigFileExists());
    const std::string config = test::ReadFileBytes(GetConfigFilePath());
    EXPECT_EQ(config.find("pin-4711"), std::string::npos);

    const std::time_t before = std::time(nullptr);
    const test::ProcessResult code = test::RunProcess(
        {test::BuildProgram("zentrel-otp-cli"), "code"}, "pin-4711\n", m_scratch.path());
    ASSERT_EQ(code.exitCode, 0) << code.err;
    ASSERT_EQ(code.out.size(), 7u) << code.out;
    const std::string digits = code.out.substr(0, 6);
    // The server checks the step of the moment it is asked, plus and minus one.
    EXPECT_TRUE(m_server->VerifyCode("user01", digits, before) ||
                m_server->VerifyCode("user01", digits, std::time(nullptr)));
}

TEST_F(EnrolCommandTest, RefusedPinsWriteNothing) {
    const struct {
        const char* pin;
        const char* confirm;
    } cases[] = {{"12345", "12345"},
                 {"123456789012345678901", "123456789012345678901"},
                 {"123456", "123457"},
                 {"abcdef", "ABCDEF"}};
    for (const auto& c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(Enrol(c.pin, c.confirm, out), 2) << c.pin << " / " << c.confirm;
        EXPECT_FALSE(ConfigFileExists()) << c.pin << " / " << c.confirm;
        // Refused before the server was asked: the login's earlier enrolment stands.
        EXPECT_FALSE(m_server->LastRequest(kVerifyPath).has_value()) << c.pin;
    }
}

// Two enrolments at once: the one that finds config.json written by the other while it
// waited refuses, instead of replacing it and printing OK as well.
TEST_F(EnrolCommandTest, AnEnrolmentThatFinishedMeanwhileIsNotReplaced) {
    const std::string other = "{\"ITCode\":\"user01\",\"UUID\":\"8888AB\"}\r\n";
    std::vector<std::string> out;
    const int status = Enrol("pin-4711", "pin-4711", out, [&other](pid_t) {
        ASSERT_TRUE(EnsureLocalDataFolder());
        test::WriteFileBytes(GetConfigFilePath(), other);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, std::vector<std::string>{});
    EXPECT_NE(Err().find("enrolled by another enrolment meanwhile"), std::string::npos) << Err();
    EXPECT_EQ(test::ReadFileBytes(GetConfigFilePath()), other);
    EXPECT_FALSE(m_server->LastRequest(kVerifyPath).has_value());
}

// Whether /proc/locks shows the process waiting for a flock.
bool WaitsForAFileLock(pid_t pid) {
    std::istringstream locks(test::ReadFileBytes("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number;
        std::string arrow;
        std::string kind;
        std::string mode;
        std::string access;
        pid_t owner = 0;
        if (fields >> number >> arrow >> kind >> mode >> access >> owner && arrow == "->" &&
            kind == "FLOCK" && owner == pid) {
            return true;
        }
    }
    return false;
}

// Another process (here the test) holds the lock, as an enrolment or PIN change in the
// tray program would: the companion waits for it, then finds that enrolment and refuses.
TEST_F(EnrolCommandTest, WaitsForTheLockOfAnotherProcess) {
    auto held = std::make_unique<ConfigFileLock>();
    ASSERT_TRUE(held->held());
    const std::string other = "{\"ITCode\":\"user01\",\"UUID\":\"8888AB\"}\r\n";
    std::vector<std::string> out;
    const int status = Enrol("pin-4711", "pin-4711", out, {}, [&](pid_t pid) {
        bool waiting = false;
        for (int i = 0; i < 1000 && !waiting; ++i) {  // bounded: at most about 10 s
            waiting = WaitsForAFileLock(pid);
            if (!waiting) {
                usleep(10000);
            }
        }
        EXPECT_TRUE(waiting) << "the companion never waited for the lock";
        test::WriteFileBytes(GetConfigFilePath(), other);
        held.reset();
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, std::vector<std::string>{});
    EXPECT_NE(Err().find("enrolled by another enrolment meanwhile"), std::string::npos) << Err();
    EXPECT_EQ(test::ReadFileBytes(GetConfigFilePath()), other);
    EXPECT_FALSE(m_server->LastRequest(kVerifyPath).has_value());
}

// A data folder that cannot be written is found before any request.
TEST_F(EnrolCommandTest, AnUnwritableDataFolderIsRefusedBeforeTheServerIsAsked) {
    // ".../Zentrel" is a file, so ".../Zentrel/ZentrelOTP64/" can never be made.
    const auto vendor = std::filesystem::path(GetLocalDataFolder()).parent_path().parent_path();
    std::filesystem::create_directories(vendor.parent_path());
    test::WriteFileBytes(vendor, "not a folder");
    const test::ProcessResult result =
        Cli({"enrol", "user01"}, std::string(kPassword) + "\nabcd\npin-4711\npin-4711\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot write to the data folder"), std::string::npos) << result.err;
    EXPECT_FALSE(m_server->LastRequest("/otp/pcotp/pcotp!getPC64Captcha.action").has_value());
    EXPECT_FALSE(m_server->LastRequest(kVerifyPath).has_value());
}

// When config.json still cannot be written after the server enrolled (here: a full
// quota), the user is told that the PC has to be registered again.
TEST_F(EnrolCommandTest, AWriteFailingAfterTheServerEnrolledSaysRegisterAgain) {
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // inherited: EFBIG, not a kill
    std::vector<std::string> out;
    const int status = Enrol("pin-4711", "pin-4711", out, [](pid_t pid) {
        const rlimit small{16, RLIM_INFINITY};
        ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &small, nullptr), 0);
    });
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, std::vector<std::string>{});
    EXPECT_NE(Err().find("register again"), std::string::npos) << Err();
    EXPECT_FALSE(ConfigFileExists());
    EXPECT_TRUE(m_server->LastRequest(kVerifyPath).has_value());
}

TEST_F(EnrolCommandTest, ALoginThatIsNotUtf8IsRefusedAtInput) {
    const test::ProcessResult result =
        Cli({"enrol", "zhang\xD5\xC5"}, std::string(kPassword) + "\n");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("not valid UTF-8"), std::string::npos) << result.err;
    EXPECT_FALSE(m_server->LastRequest("/otp/pcotp/pcotp!getPC64Captcha.action").has_value());
}

TEST_F(EnrolCommandTest, AnExistingEnrolmentIsNeverReplaced) {
    std::vector<std::string> out;
    ASSERT_EQ(Enrol("pin-4711", "pin-4711", out), 0);
    const std::string before = test::ReadFileBytes(GetConfigFilePath());
    const test::ProcessResult again =
        test::RunProcess({test::BuildProgram("zentrel-otp-cli"), "enrol", "user01"},
                         std::string(kPassword) + "\n", m_scratch.path());
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already enrolled"), std::string::npos) << again.err;
    EXPECT_EQ(test::ReadFileBytes(GetConfigFilePath()), before);
}

TEST_F(EnrolCommandTest, UsageErrors) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"enrol"}, {"enrol", "a", "b", "c"}, {"enrol", "--save"}}) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), test::BuildProgram("zentrel-otp-cli"));
        EXPECT_EQ(test::RunProcess(argv, "", m_scratch.path()).exitCode, 2) << args.size();
    }
    EXPECT_FALSE(m_server->LastRequest("/otp/pcotp/pcotp!getPC64Captcha.action").has_value());
}

}  // namespace
}  // namespace zotp
