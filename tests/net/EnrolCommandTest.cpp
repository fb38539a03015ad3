// zentrel-otp-cli enrol, run as a process against the development server: the captcha
// answer is typed only after the program has named its captcha session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CliServerFixture.h"
#include "cli/CliProcess.h"
#include "storage/ParamEx.h"
#include "support/TestSupport.h"

extern char** environ;

namespace zotp {
namespace {

// A child process whose standard input and output the test drives line by line.
class Conversation {
public:
    explicit Conversation(std::vector<std::string> argv) {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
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
        m_in = in[1];
        m_out = fdopen(out[0], "r");
    }

    ~Conversation() {
        CloseInput();
        if (m_out != nullptr) {
            fclose(m_out);
        }
        Wait();
    }

    bool running() const { return m_pid > 0 && m_out != nullptr; }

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
    FILE* m_out = nullptr;
    int m_status = -1;
};

class EnrolCommandTest : public test::CliServerTest {
protected:
    // Runs "enrol user01", answers the captcha it names, and types the two PINs.
    // Returns the exit status; out collects the lines after the session line.
    int Enrol(const std::string& pin, const std::string& confirm, std::vector<std::string>& out) {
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
        cli.Type(answer + "\n" + pin + "\n" + confirm + "\n");
        cli.CloseInput();
        while (cli.ReadLine(line)) {
            out.push_back(line);
        }
        return cli.Wait();
    }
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
    }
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
