// The admin command line run as a separate process, as a developer or a script runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "DevServer.h"
#include "ServerTestSupport.h"
#include "support/TestSupport.h"

// Runs the admin executable as a child process on a throwaway data folder and checks its exit
// codes, its printed text and the files it makes. Short commands go through a helper that feeds
// standard input from a file and collects both output streams in files; the fixture adds the data
// folder to the command line and sets the client key in the environment. One test also opens a
// DevServer in its own process on the same folder, so a command's effect can be compared with the
// server's view. The last test leaves serve running and reaches it through a pipe, HTTPS and a
// signal. Commands that work on data need an init first.
extern char** environ;

namespace zotp::devserver {
namespace {

// Goes into the environment and into the captchaMAC of the enrolment below; if the two differed,
// the server would refuse the MAC.
constexpr char kClientKey[] = "00112233445566778899AABBCCDDEEFF";
constexpr char kDevice[] = "8888000000008000080000800008000000000000";

struct RunResult {
    // Stays -1 when the child could not be started or was ended by a signal, which none of the
    // expected codes 0, 1 and 2 equals.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the admin program with args and stdin text; waits for it to end.
RunResult RunAdmin(const std::filesystem::path& scratch, const std::vector<std::string>& args,
                   const std::string& input = "") {
    // The three file names are fixed, so two runs in one scratch folder must follow one another.
    const auto in = scratch / "stdin.txt";
    const auto out = scratch / "stdout.txt";
    const auto err = scratch / "stderr.txt";
    // Written even for empty input, so the child meets the end of its input at once instead of
    // waiting on the terminal of the test run.
    test::WriteFileBytes(in, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    // Truncation matters because the whole file is read back: a longer output of an earlier run
    // would otherwise leave its tail.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {ZOTP_DEVSERVER_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // By reference, because argv must point into the strings of `all`, which stay unchanged until
    // the spawn.
    for (std::string& arg : all)
        argv.push_back(arg.data());
    // The argument array has to end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    RunResult result;
    if (posix_spawn(&pid, ZOTP_DEVSERVER_EXE, &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Waiting for the end also guarantees that both output files are complete before they are
        // read.
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = test::ReadFileBytes(out);
    result.err = test::ReadFileBytes(err);
    return result;
}

// The mask drops the file type: a regular file's 0100600 becomes 0600. A path that cannot be
// examined gives 0, so a test for 0600 or 0700 fails on a missing file.
mode_t Mode(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The result is empty when the file cannot be opened or holds no PEM certificate; otherwise the
// caller owns the certificate.
std::unique_ptr<X509, decltype(&X509_free)> LoadCert(const std::filesystem::path& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    X509* cert = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file)
        std::fclose(file);
    return {cert, &X509_free};
}

class AdminCommandTest : public ::testing::Test {
protected:
    // Only named here, not created: init has to make the folder, and the missing-folder test
    // counts on its absence.
    std::filesystem::path Data() const { return dir.path() / "data"; }
    // Takes args by value because it extends them. A test that needs a command line without --data
    // calls RunAdmin itself.
    RunResult Admin(std::vector<std::string> args, const std::string& input = "") {
        args.push_back("--data");
        args.push_back(Data().string());
        return RunAdmin(dir.path(), args, input);
    }
    test::TempDir dir;
    test::ScopedEnv clientKey{"ZOTP_CLIENT_KEY", std::string(kClientKey)};
};

TEST_F(AdminCommandTest, InitMakesAPrivateFolderWithItsOwnTrustChain) {
    RunResult init = Admin({"init"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    EXPECT_EQ(Mode(Data()), 0700u);
    EXPECT_EQ(Mode(Data() / "server-key.pem"), 0600u);
    EXPECT_EQ(Mode(Data() / "devserver.db"), 0600u);
    // The CA certificate may be readable by others, since clients need it to trust the server;
    // just writing by group and others is ruled out.
    EXPECT_EQ(Mode(Data() / "ca.pem") & 0022, 0u);
    EXPECT_EQ(Mode(Data() / "codesign-key.pem"), 0600u);
    // The CAs' keys are not kept: nothing else can be signed with them.
    for (const auto& entry : std::filesystem::directory_iterator(Data())) {
        const std::string name = entry.path().filename().string();
        // A file that init newly creates must be added to this list, or the test fails with its
        // name.
        EXPECT_TRUE(name == "ca.pem" || name == "server.pem" || name == "server-key.pem" ||
                    name == "codesign-ca.pem" || name == "codesign.pem" ||
                    name == "codesign-key.pem" || name == "devserver.db")
            << name;
    }

    auto ca = LoadCert(Data() / "ca.pem");
    auto leaf = LoadCert(Data() / "server.pem");
    // Ends the test here rather than passing a null certificate to OpenSSL.
    ASSERT_TRUE(ca && leaf);
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                  &X509_STORE_free);
    // The store takes its own reference, so `ca` still frees its own.
    X509_STORE_add_cert(store.get(), ca.get());
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        &X509_STORE_CTX_free);
    // No intermediate certificates are given, so the server certificate must be signed directly by
    // the CA.
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), nullptr), 1);
    // Makes the verification also demand that the certificates are fit for a TLS server.
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 1)
        << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    EXPECT_EQ(X509_check_host(leaf.get(), "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(leaf.get(), "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_ip_asc(leaf.get(), "::1", 0), 1);
    // The check returns 0 for a mismatch and negative values for errors, hence the comparison
    // against 1.
    EXPECT_NE(X509_check_host(leaf.get(), "example.com", 0, 0, nullptr), 1);
    EXPECT_NE(X509_check_ip_asc(leaf.get(), "10.0.0.1", 0), 1);

    RunResult again = Admin({"init"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("already"), std::string::npos);
}

// Status 2 answers a command line of the wrong shape: an unknown command or option, a missing
// argument, no --data. Status 1 answers one of the right shape that cannot be carried out,
// including values such as port 70000, above the highest port 65535.
TEST_F(AdminCommandTest, CommandsOnAMissingFolderOrWithBadArgumentsFail) {
    EXPECT_EQ(Admin({"announce", "2.0.9", "https://x"}).exitCode, 1);
    // The failed command must not have created the folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(Data()));
    EXPECT_EQ(RunAdmin(dir.path(), {"init"}).exitCode, 2);  // no --data
    EXPECT_EQ(Admin({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(Admin({"init", "--colour", "red"}).exitCode, 2);
    // From here on the folder exists, so the failures below come from the arguments.
    ASSERT_EQ(Admin({"init"}).exitCode, 0);
    EXPECT_EQ(Admin({"announce", "2.0.9"}).exitCode, 2);
    EXPECT_EQ(Admin({"add-user"}, "pw\n").exitCode, 2);
    EXPECT_EQ(Admin({"serve", "--port", "70000"}).exitCode, 1);
    EXPECT_EQ(Admin({"verify", "alice", "123456", "--at", "soon"}).exitCode, 1);
}

TEST_F(AdminCommandTest, AddUserAnnounceVerifyAndCaptchaAnswerWorkOnTheServersData) {
    ASSERT_EQ(Admin({"init"}).exitCode, 0);
    // The line end is not part of the password: the enrolment below succeeds with the text alone.
    RunResult add = Admin({"add-user", "alice", "--employee", "1001"}, "pw from stdin\n");
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(add.out.find("pw from stdin"), std::string::npos);
    EXPECT_EQ(Admin({"add-user", "bob"}, "").exitCode, 1);  // an empty password is refused
    ASSERT_EQ(Admin({"announce", "2.0.9", "https://localhost/setup.exe"}).exitCode, 0);

    // The server works on the folder while further admin commands run on it, so both must see each
    // other's changes.
    DevServerOptions options;
    options.dataDir = Data();
    options.logRequests = false;
    DevServer server(options);  // the client key comes from ZOTP_CLIENT_KEY
    ASSERT_TRUE(server.Start()) << server.ErrorText();
    const int port = server.Port();
    const auto ca = server.CaPemPath();

    test::HttpsAnswer version =
        test::HttpsGet("localhost", port, ca, "/otp/pcotp/pcotp!checkPC64Version.action");
    EXPECT_EQ(version.Message(), "2.0.9");
    EXPECT_EQ(version.Errnum(), "https://localhost/setup.exe");

    // Fetches a new captcha per call, because an attempt uses its session up even when it is
    // refused.
    auto enrol = [&](const std::string& password) {
        test::HttpsAnswer captcha = test::HttpsPost(
            "localhost", port, ca, "/otp/pcotp/pcotp!getPC64Captcha.action", "sessionId=");
        const std::string session = captcha.Errnum();
        RunResult answer = Admin({"captcha-answer", session});
        EXPECT_EQ(answer.exitCode, 0) << answer.err;
        std::string digits = answer.out.substr(0, answer.out.find('\n'));
        // The separate process must find the same digits as the server that drew them.
        EXPECT_EQ(digits, server.CaptchaAnswer(session));
        test::Fields fields = {{"appId", "6006"},
                               {"username", "alice"},
                               {"password", password},
                               {"clienttime", "1700000000000"},
                               {"deviceid", kDevice},
                               {"captchaCode", digits},
                               {"captchaMAC", test::OpensslMd5Hex8(kClientKey + session + digits)},
                               {"employeeNo", "1001"},
                               {"sessionId", session}};
        return test::HttpsPost("localhost", port, ca, "/otp/pcotp/pcotp!verifyPC64User.action",
                               test::FormEncode(fields));
    };
    EXPECT_EQ(enrol("wrong").Code(), "2");
    ASSERT_EQ(enrol("pw from stdin").Code(), "0");

    const std::string key = server.TokenKey("alice", kDevice);
    // This is the exact start of 60-second step 30000000. Codes of steps 29999999 to 30000001 are
    // accepted, those of 29999998 and 30000002 refused.
    const std::int64_t t = 1800000000;
    for (int delta = -2; delta <= 2; ++delta) {
        std::optional<std::string> code = test::OathtoolCode(key, t + delta * 60);
        ASSERT_TRUE(code.has_value()) << "oathtool is needed";
        RunResult verify = Admin({"verify", "alice", *code, "--at", std::to_string(t)});
        const bool accepted = delta >= -1 && delta <= 1;
        EXPECT_EQ(verify.exitCode, accepted ? 0 : 1) << delta;
        EXPECT_EQ(verify.out, accepted ? "OK\n" : "REFUSED\n") << delta;
    }
    EXPECT_EQ(Admin({"captcha-answer", "0123456789ABCDEF0123456789ABCDEF"}).exitCode, 1);

    // --latest answers the newest open session, and nothing once it is answered.
    std::vector<std::string> sessions;
    // Both requests send an empty sessionId, so the second does not close the first.
    for (int i = 0; i < 2; ++i) {
        sessions.push_back(test::HttpsPost("localhost", port, ca,
                                           "/otp/pcotp/pcotp!getPC64Captcha.action", "sessionId=")
                               .Errnum());
    }
    RunResult latest = Admin({"captcha-answer", "--latest"});
    ASSERT_EQ(latest.exitCode, 0) << latest.err;
    EXPECT_EQ(latest.out, server.CaptchaAnswer(sessions[1]) + "\n");
    // A named session and --latest exclude each other, which counts as a wrong command line.
    EXPECT_EQ(Admin({"captcha-answer", "--latest", sessions[0]}).exitCode, 2);
    // A client that asks again closes its previous session and gets the newest one.
    const std::string third =
        test::HttpsPost("localhost", port, ca, "/otp/pcotp/pcotp!getPC64Captcha.action",
                        "sessionId=" + sessions[1])
            .Errnum();
    EXPECT_EQ(server.CaptchaAnswer(sessions[1]), "");
    EXPECT_EQ(Admin({"captcha-answer", "--latest"}).out, server.CaptchaAnswer(third) + "\n");

    // make-stale: the enrolment gets another key, so the PC's device check finds a mismatch.
    auto serverKeyCheck = [&] {
        return test::HttpsPost(
                   "localhost", port, ca, "/otp/pcotp/pcotp!getPC64DeviceId.action",
                   test::FormEncode(
                       {{"username", "alice"}, {"dversion", "2.0.1"}, {"deviceid", kDevice}}))
            .Message();
    };
    const std::string before = serverKeyCheck();
    EXPECT_EQ(before, test::OpensslMd5Hex8(key));
    RunResult stale = Admin({"make-stale", "alice"});
    ASSERT_EQ(stale.exitCode, 0) << stale.err;
    const std::string staleKey = server.TokenKey("alice", kDevice);
    EXPECT_EQ(staleKey.size(), 32u);
    EXPECT_NE(staleKey, key);
    EXPECT_EQ(serverKeyCheck(), test::OpensslMd5Hex8(staleKey));
    EXPECT_EQ(Admin({"make-stale", "nobody"}).exitCode, 1);
}

// The serve command in its own process: ready line, a real request, clean stop on SIGTERM.
TEST_F(AdminCommandTest, ServeAnnouncesItsAddressAndStopsOnSigterm) {
    ASSERT_EQ(Admin({"init"}).exitCode, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // The child has no use for the read end.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Port 0 lets the system pick a free port; the ready line tells which.
    std::vector<std::string> all = {ZOTP_DEVSERVER_EXE, "serve",        "--port", "0",
                                    "--data",           Data().string()};
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, ZOTP_DEVSERVER_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // The test's copy of the write end is closed by now, so the child's exit shows up here as the
    // end of the stream. The FILE owns the read end from here on.
    FILE* out = ::fdopen(pipeFds[0], "r");
    ASSERT_NE(out, nullptr);

    char line[256] = {};
    // Blocks until the server prints its ready line (or exits and closes the pipe).
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    const std::string ready = line;
    const std::string prefix = "listening on https://127.0.0.1:";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(ready.rfind(prefix, 0), 0u) << ready;
    // The conversion stops at the line end: "40123\n" after the prefix gives 40123.
    const int port = std::stoi(ready.substr(prefix.size()));
    ASSERT_GT(port, 0);
    test::HttpsAnswer version = test::HttpsGet("localhost", port, Data() / "ca.pem",
                                               "/otp/pcotp/pcotp!checkPC64Version.action");
    EXPECT_EQ(version.Code(), "0");

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tells an orderly exit after the signal from a death by it.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string rest;
    while (std::fgets(line, sizeof line, out) != nullptr)
        rest += line;
    std::fclose(out);
    EXPECT_EQ(rest, "stopped\n");
    // Status 0 stands for no HTTP answer at all: nothing listens on the port any more.
    EXPECT_EQ(test::HttpsGet("localhost", port, Data() / "ca.pem",
                             "/otp/pcotp/pcotp!checkPC64Version.action")
                  .status,
              0);
}

}  // namespace
}  // namespace zotp::devserver
