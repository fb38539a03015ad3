// zentrel-otp-cli check-server and request, run as processes against the development
// server on loopback.
#include <gtest/gtest.h>

#include <json/reader.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CliServerFixture.h"
#include "DevServer.h"
#include "TestPki.h"
#include "TlsRecorder.h"
#include "cli/CliProcess.h"
#include "crypto/Digest.h"
#include "net/HttpUtil.h"
#include "storage/CurrentCredential.h"
#include "storage/DataFolders.h"
#include "storage/ParamEx.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

using test::ProcessResult;

// Each test starts the program as a child process and judges it by its exit status, its output and
// the last request the server recorded for a path. The fixture sets the environment before a child
// starts, so the child reads its server, trust anchor and data folder from there. Exit status 0
// means success, 1 a refusal or failed connection, 2 input refused before sending, and 3 a missing
// enrolment. Tests that need an enrolment create it in the test process and hand it over through
// config.json. The last group replaces the development server with a scripted TLS server to
// control the reply's bytes.
const char kVerifyPath[] = "/otp/pcotp/pcotp!verifyPC64User.action";

// Splits at '\n' and drops it, so "OK\n" gives one element and a final line break adds no empty
// one. Empty text gives an empty vector, which is why callers check the size before they index.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class DiagnosticCommandsTest : public test::CliServerTest {
protected:
    void SetUp() override {
        // The base class creates m_server, so it has to run before Announce.
        CliServerTest::SetUp();
        // These two values come back in the version tests, which compare them literally.
        ASSERT_TRUE(m_server->Announce("2.9.1", "https://localhost/ZentrelOtp64SetUp.exe"));
    }

    void TearDown() override {
        CliServerTest::TearDown();
        // Enrol fills this global of the test process, and clearing it keeps a key from reaching
        // the next test. The child processes have their own copy.
        CurrentCredential.Clear();
    }

    // Registers user01 in this process and stores the enrolment as config.json.
    std::string Enrol() {
        // Uses EXPECT throughout, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns a string.
        HttpSettings settings;
        settings.host = "localhost";
        settings.port = m_server->Port();
        settings.trustAnchorPem = test::ReadFileBytes(m_server->CaPemPath());
        HttpUtil http(settings, kClientKey);
        std::string picture;
        EXPECT_EQ(http.GetCaptcha(picture), u"OK");
        // The answer belongs to the captcha session that GetCaptcha has just opened, so the
        // picture must be fetched before SessionId is read.
        const std::string answer = m_server->CaptchaAnswer(http.SessionId());
        EXPECT_EQ(http.verifyPC64User(kLogin, kPassword, "", answer), u"OK");
        // verifyPC64User has filled CurrentCredential by now. The record gets only the login and
        // the device ID, and the key goes back to the caller for comparison.
        CParamEx record;
        record.itCode = CurrentCredential.itCode;
        record.deviceId = CurrentCredential.deviceId;
        EXPECT_TRUE(record.SaveConfig());
        return CurrentCredential.keyHex;
    }
};

TEST_F(DiagnosticCommandsTest, CheckServerPrintsBothVersions) {
    const ProcessResult r = Cli({"check-server"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    // An ASSERT, because the indexing below would run past the end of a shorter vector.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "OK");
    EXPECT_EQ(lines[1], "server version: 2.9.1");
    EXPECT_EQ(lines[2], "own version: " + GetOwnFileVersion());
}

// Read back with jsoncpp: one object with stable keys, on one line.
Json::Value ParseJsonLine(const std::string& out) {
    // Exactly one line break means that the object is not spread over lines and that nothing else
    // is printed before or after it on a line of its own.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(out);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors << out;
    return root;
}

TEST_F(DiagnosticCommandsTest, CheckServerJsonForScripts) {
    ProcessResult r = Cli({"check-server", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Json::Value root = ParseJsonLine(r.out);
    ASSERT_TRUE(root.isObject()) << r.out;
    // jsoncpp returns member names in sorted order, so the expected list is alphabetical whatever
    // the order of printing. Comparing the whole list also catches an added key.
    EXPECT_EQ(root.getMemberNames(),
              (std::vector<std::string>{"ok", "ownVersion", "result", "serverVersion"}));
    EXPECT_EQ(root["result"], "OK");
    EXPECT_EQ(root["ok"], true);
    EXPECT_EQ(root["serverVersion"], "2.9.1");
    EXPECT_EQ(root["ownVersion"], GetOwnFileVersion());

    // Without the server's trust the result says why, and no server version is claimed.
    test::WriteFileBytes(m_scratch.path() / "other.pem",
                         test::MakeRoot("Unrelated Root").CertPem());
    // The server stays up and only the anchor changes, so the second run fails on the certificate
    // and not for want of a server.
    test::ScopedEnv anchor("ZOTP_TRUST_ANCHOR", (m_scratch.path() / "other.pem").string());
    r = Cli({"check-server", "--json"});
    EXPECT_EQ(r.exitCode, 1);
    // A failure still has to print one parsable object on standard output, so that a script can
    // read the reason next to exit status 1.
    root = ParseJsonLine(r.out);
    ASSERT_TRUE(root.isObject()) << r.out;
    EXPECT_EQ(root["ok"], false);
    EXPECT_TRUE(root["result"].isString());
    EXPECT_NE(root["result"], "OK");
    // Holds for an explicit null and for an absent key alike, since operator[] on a non-const
    // value adds a null member.
    EXPECT_TRUE(root["serverVersion"].isNull());
    EXPECT_EQ(root["ownVersion"], GetOwnFileVersion());
}

TEST_F(DiagnosticCommandsTest, CheckServerFailsWithAnotherAnchor) {
    // A well-formed root that did not sign the server's certificate, so the anchor file itself can
    // be read and parsed.
    test::WriteFileBytes(m_scratch.path() / "other.pem",
                         test::MakeRoot("Unrelated Root").CertPem());
    test::ScopedEnv anchor("ZOTP_TRUST_ANCHOR", (m_scratch.path() / "other.pem").string());
    const ProcessResult r = Cli({"check-server"});
    EXPECT_EQ(r.exitCode, 1);
    const auto lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    // Only "not OK" is required, because the wording of a failure depends on the language in use.
    EXPECT_NE(lines[0], "OK");
}

TEST_F(DiagnosticCommandsTest, RequestsThatNeedNoEnrolment) {
    ProcessResult r = Cli({"request", "GetVersion"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The result text comes first and the values follow as name=value lines. Comparing the whole
    // output also rules out extra lines.
    EXPECT_EQ(r.out,
              "OK\nnewestVersion=2.9.1\ndownloadUrl=https://localhost/ZentrelOtp64SetUp.exe\n");

    r = Cli({"request", "GetCaptcha"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "OK");
    // "picture=" takes 8 characters, so 12 include the first four of the Base64 text. "/9j/"
    // decodes to FF D8 FF, the start of a JPEG.
    EXPECT_EQ(lines[1].substr(0, 12), "picture=/9j/") << "Base64 of a JPEG";

    const std::string file = (m_scratch.path() / "captcha.jpg").string();
    r = Cli({"request", "GetCaptcha", "--save", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // With --save the value is the path instead of the Base64 text, and the file holds the decoded
    // bytes.
    EXPECT_EQ(r.out, "OK\npicture=" + file + "\n");
    const std::string jpeg = test::ReadFileBytes(file);
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
}

TEST_F(DiagnosticCommandsTest, RequestsForTheStoredEnrolment) {
    // The order of the requests matters: this one must run before Enrol writes config.json, and
    // cancelUser must come after those that need a live enrolment.
    ProcessResult r = Cli({"request", "GetDeviceID"});
    EXPECT_EQ(r.exitCode, 3) << "no config.json yet";

    const std::string keyHex = Enrol();
    // 32 hex digits are a 16-byte key. The check also stops the test if registration failed and
    // left the key empty.
    ASSERT_EQ(keyHex.size(), 32u);
    r = Cli({"request", "GetDeviceID"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The child prints a short MD5 check, which is compared with that of the key registered in
    // this process.
    EXPECT_EQ(r.out, "OK\nkeyCheck=" + Md5Hex8(keyHex) + "\n");

    r = Cli({"request", "SyncTime"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "OK\n");

    r = Cli({"request", "cancelUser"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "OK\n");
    // Cancelling ends the enrolment on the server but leaves the local file. The next GetDeviceID
    // therefore gets as far as the server and ends with 1, not with 3 as at the start.
    EXPECT_TRUE(ConfigFileExists());

    r = Cli({"request", "GetDeviceID"});
    EXPECT_EQ(r.exitCode, 1) << "the server no longer knows the enrolment";
    ASSERT_FALSE(Lines(r.out).empty());
    EXPECT_NE(Lines(r.out)[0], "OK");
}

TEST_F(DiagnosticCommandsTest, RegistrationReadsItsSecretsFromStandardInput) {
    // The captcha cannot be known in advance: a wrong answer is refused by the server,
    // which proves the password and answer travelled from standard input.
    const ProcessResult r =
        Cli({"request", "verifyPC64User", "user01", "E77"}, "Login-Passw0rd\r\nabcd\n");
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_FALSE(Lines(r.out).empty());
    EXPECT_NE(Lines(r.out)[0], "OK");
    // The picture goes to standard error, which leaves the result as the first line of standard
    // output.
    EXPECT_NE(r.err.find("Captcha picture (Base64 JPEG):\n/9j/"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Login-Passw0rd"), std::string::npos);
    const auto request = m_server->LastRequest(kVerifyPath);
    ASSERT_TRUE(request.has_value());
    // A field that was not sent reads as empty from the map, so the checks below fail on it
    // instead of crashing.
    std::map<std::string, std::string> fields(request->fields.begin(), request->fields.end());
    EXPECT_EQ(fields["username"], "user01");
    // The input line ended in "\r\n", so this also shows that the carriage return is not taken as
    // part of the password.
    EXPECT_EQ(fields["password"], "Login-Passw0rd");
    EXPECT_EQ(fields["captchaCode"], "abcd");
    EXPECT_EQ(fields["employeeNo"], "E77");
    EXPECT_FALSE(fields["sessionId"].empty()) << "the captcha was fetched in the same process";
}

TEST_F(DiagnosticCommandsTest, AnOverlongSecretLineIsRefusedBeforeAnythingIsSent) {
    const ProcessResult r =
        Cli({"request", "verifyPC64User", "user01"}, std::string(5000, 'p') + "\nabcd\n");
    // 5000 bytes exceed the limit of 1024. The status is that of a usage error, and the absent
    // captcha request below shows that the password is read before the captcha is fetched.
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err,
              "zentrel-otp-cli: the password on standard input is longer than 1024 bytes: "
              "refused\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(m_server->LastRequest(kVerifyPath).has_value());
    EXPECT_FALSE(m_server->LastRequest("/otp/pcotp/pcotp!getPC64Captcha.action").has_value());
}

// A server whose answers carry terminal controls (retitle, clear the screen, a C1 CSI, a
// line break) in the texts the companion prints.
TEST(DiagnosticOutputTest, ServerTextsReachTheTerminalEscaped) {
    const test::KeyAndCert root = test::MakeRoot("Escape Test Root");
    const test::KeyAndCert leaf = test::MakeServerCert(root, "localhost", "DNS:localhost");
    const std::string body =
        R"({"return_code":"0","return_message":"2.9\u001b]0;owned\u0007\u001b[2J\u009b31m\\\u00e9",)"
        R"("errnum":"https://x/\u001b[1A\r\nOK"})";
    // The request is ignored, so both commands get the same reply. The lambda refers to body,
    // which must outlive the server.
    test::TlsRecorder server(leaf, [&](const std::string&) {
        return test::TlsRecorder::Reply(200, body, "Content-Type: application/json\r\n");
    });
    test::TempDir dir;
    test::WriteFileBytes(dir.path() / "root.pem", root.CertPem());
    test::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
    test::ScopedEnv home("HOME", dir.path().string());
    test::ScopedEnv host("ZOTP_SERVER", "localhost:" + std::to_string(server.Port()));
    test::ScopedEnv anchor("ZOTP_TRUST_ANCHOR", (dir.path() / "root.pem").string());
    const std::string program = test::BuildProgram("zentrel-otp-cli");
    const std::string version = R"(2.9\x1b]0;owned\x07\x1b[2J\u009b31m\\)"
                                "\u00e9";
    // The line break is shown as the characters \r\n, so the "OK" after it cannot pose as a result
    // line.
    const std::string url = R"(https://x/\x1b[1A\r\nOK)";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{program, "check-server"},
         "OK\nserver version: " + version + "\nown version: " + GetOwnFileVersion() + "\n"},
        {{program, "request", "GetVersion"},
         "OK\nnewestVersion=" + version + "\ndownloadUrl=" + url + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ProcessResult r = test::RunProcess(c.args, "", dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    // The JSON form escapes them as JSON does, C1 included.
    const ProcessResult r = test::RunProcess({program, "check-server", "--json"}, "", dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The last entry is U+009B in UTF-8. None of the three may appear as raw bytes.
    for (const char* control : {"\x1b", "\x07", "\xc2\x9b"}) {
        EXPECT_EQ(r.out.find(control), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find(R"(2.9\u001b]0;owned\u0007\u001b[2J\u009b31m\\)"), std::string::npos)
        << r.out;
}

// The text of key in a language of the catalogue's source (UTF-8).
std::string SourceText(const std::string& code, const std::string& key) {
    Json::Value catalogue;
    std::istringstream in(
        test::ReadFileBytes(std::string(ZOTP_SOURCE_DIR) + "/src/res/language.utf8.json"));
    // A text missing from the catalogue comes back as an empty string.
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &catalogue, nullptr));
    return catalogue[code][key].asString();
}

// A refusal prints the catalogue's text in the language the tray program would show, and
// the companion never stores a language choice.
TEST_F(DiagnosticCommandsTest, ResultTextsFollowTheProgramsLanguage) {
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are cleared to let LANG decide.
    test::ScopedEnv lcAll("LC_ALL", std::nullopt);
    test::ScopedEnv lcMessages("LC_MESSAGES", std::nullopt);
    test::ScopedEnv lang("LANG", "en_US.UTF-8");
    const std::string lanType = GetLocalDataFolder() + "lanType.json";
    // An unknown code and a truncated file both have to end in English, like the case without a
    // file.
    const struct {
        const char* stored;  // nullptr: no lanType.json
        const char* code;
    } cases[] = {
        {nullptr, "eng"},
        {R"({"lanType":"chs"})", "chs"},
        {R"({"lanType":"eng"})", "eng"},
        {R"({"lanType":"fra"})", "eng"},
        {"{\"lanType\":\"ch", "eng"},
    };
    // If both texts were equal, or both missing and so empty, the comparisons below could not tell
    // the languages apart.
    ASSERT_NE(SourceText("chs", "err_3"), SourceText("eng", "err_3"));
    for (const auto& c : cases) {
        // Removes the file of the previous case; a file that does not exist is no error here.
        std::filesystem::remove(lanType);
        if (c.stored != nullptr) {
            ASSERT_TRUE(EnsureLocalDataFolder());
            test::WriteFileBytes(lanType, c.stored);
        }
        // A wrong captcha answer: the server refuses with code 3.
        const ProcessResult r =
            Cli({"request", "verifyPC64User", "user01"}, "Login-Passw0rd\nabcd\n");
        EXPECT_EQ(r.exitCode, 1);
        ASSERT_FALSE(Lines(r.out).empty()) << r.err;
        EXPECT_EQ(Lines(r.out)[0], SourceText(c.code, "err_3")) << (c.stored ? c.stored : "none");
        if (c.stored == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(lanType));
        } else {
            // The file must stay the same byte for byte, so even the truncated one is not
            // repaired.
            EXPECT_EQ(test::ReadFileBytes(lanType), c.stored);
        }
    }
}

TEST_F(DiagnosticCommandsTest, UsageErrorsSendNothing) {
    // Covers missing, unknown, surplus and repeated arguments, an option without its value, and a
    // valid call whose standard input is empty.
    const struct {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{"request"}, ""},
        {{"request", "Nonsense"}, ""},
        {{"request", "GetVersion", "extra"}, ""},
        {{"request", "verifyPC64User"}, "pw\n1234\n"},
        {{"request", "verifyPC64User", "user01"}, ""},
        {{"request", "GetCaptcha", "--save"}, ""},
        {{"check-server", "x"}, ""},
        {{"check-server", "--json", "--json"}, ""},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Cli(c.args, c.input);
        EXPECT_EQ(r.exitCode, 2) << c.args.back();
    }
    // Checked once after the loop, as a request from one of the cases would still be on record.
    EXPECT_FALSE(m_server->LastRequest(kVerifyPath).has_value());
    EXPECT_FALSE(m_server->LastRequest("/otp/pcotp/pcotp!getPC64Captcha.action").has_value());
    const ProcessResult help = Cli({"request", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("standard input"), std::string::npos);
}

}  // namespace
}  // namespace zotp
