// The development server over real HTTPS on loopback, with a client that trusts only the
// server's own CA.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "BuildSettings.h"
#include "DevServer.h"
#include "HelpPage.h"
#include "RequestLimits.h"
#include "ServerTestSupport.h"
#include "support/TestSupport.h"

namespace zotp::devserver {
namespace {

using test::Fields;
using test::HttpsAnswer;

// Given to the server in its options and used by the tests for captchaMAC; both sides must hold
// the same text.
constexpr char kClientKey[] = "00112233445566778899AABBCCDDEEFF";
constexpr char kVersion[] = "/otp/pcotp/pcotp!checkPC64Version.action";
constexpr char kCaptcha[] = "/otp/pcotp/pcotp!getPC64Captcha.action";
constexpr char kVerify[] = "/otp/pcotp/pcotp!verifyPC64User.action";
constexpr char kDeviceId[] = "/otp/pcotp/pcotp!getPC64DeviceId.action";
constexpr char kSyncTime[] = "/otp/pcotp/pcotp!syncTimePC64.action";
constexpr char kCancel[] = "/otp/pcotp/pcotp!cancelPC64.action";
// The two device ids differ so that tests can show a token belongs to one login on one device.
constexpr char kDevice[] = "8888A1B2C3D48E5F68A7B88C9D08E1F2A3B4C5D6E";
constexpr char kOtherDevice[] = "88880000000080000800008000080000000000001";

// Changes the value in place, which keeps the order of the fields; a name that is not present
// changes nothing.
void SetField(Fields& fields, const std::string& name, const std::string& value) {
    for (auto& [key, old] : fields) {
        if (key == name)
            old = value;
    }
}

// Removes the field altogether, unlike an empty value, which is still sent. Fields behind it move
// up, so positions change.
void DropField(Fields& fields, const std::string& name) {
    std::erase_if(fields, [&](const auto& field) { return field.first == name; });
}

// Sends std::cerr into a stream for the guard's lifetime.
class CerrCapture {
public:
    // rdbuf installs the new buffer and returns the old one, which the destructor puts back even
    // when an ASSERT leaves the block early. The target stream must outlive the guard.
    explicit CerrCapture(std::ostream& into) : m_saved(std::cerr.rdbuf(into.rdbuf())) {}
    ~CerrCapture() { std::cerr.rdbuf(m_saved); }
    CerrCapture(const CerrCapture&) = delete;
    CerrCapture& operator=(const CerrCapture&) = delete;

private:
    std::streambuf* m_saved;
};

// Every test gets its own folder, clock and running server with two users, so nothing carries over
// between tests.
class DevServerHttpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder does not exist yet and no test code initialises it, so the server has to set
        // it up by itself.
        server = std::make_unique<DevServer>(Options(dir.path() / "data"));
        ASSERT_TRUE(server->Start()) << server->ErrorText();
        ASSERT_GT(server->Port(), 0);
        ASSERT_TRUE(server->AddUser("alice", "pw-alice", "1001"));
        // Stored with a capital letter and without an employee number; later tests log in as "bob"
        // and must leave the number empty.
        ASSERT_TRUE(server->AddUser("Bob", "pw bob", ""));
    }

    // Tests that start a further server use this too, with another folder; such servers share the
    // fixture's clock.
    DevServerOptions Options(const std::filesystem::path& data) {
        DevServerOptions options;
        options.dataDir = data;
        options.clientKey = kClientKey;
        // Server threads call this, so it reads an atomic. It refers to the fixture, which must
        // outlive the server.
        options.clock = [this] { return now.load(); };
        options.logRequests = false;
        return options;
    }

    HttpsAnswer Get(const std::string& path) {
        // Port and CA path are asked for on each call, so requests still reach the server after a
        // restart on another port.
        return test::HttpsGet("localhost", server->Port(), server->CaPemPath(), path);
    }
    HttpsAnswer Post(const std::string& path, const Fields& fields) {
        return test::HttpsPost("localhost", server->Port(), server->CaPemPath(), path,
                               test::FormEncode(fields));
    }

    // A fresh captcha: its session id and its digits.
    std::pair<std::string, std::string> NewCaptcha(const std::string& previous = "") {
        // The errnum field of the answer carries the session id. A non-empty `previous` asks the
        // server to close that session.
        HttpsAnswer answer = Post(kCaptcha, {{"sessionId", previous}});
        EXPECT_EQ(answer.Code(), "0");
        // Reads the digits from the server object, which spares the tests from reading the
        // picture.
        return {answer.Errnum(), server->CaptchaAnswer(answer.Errnum())};
    }

    // A complete enrolment request with a correctly answered new captcha.
    Fields Enrolment(const std::string& login, const std::string& password,
                     const std::string& employeeNo, const std::string& device = kDevice) {
        auto [session, digits] = NewCaptcha();
        // The order matters beyond the wire format: the refusal cases reach captchaCode,
        // captchaMAC and sessionId at positions 5, 6 and 8, and the expiry tests take sessionId
        // from the back.
        return {{"appId", "6006"},
                {"username", login},
                {"password", password},
                {"clienttime", "1700000000000"},
                {"deviceid", device},
                {"captchaCode", digits},
                {"captchaMAC", test::OpensslMd5Hex8(kClientKey + session + digits)},
                {"employeeNo", employeeNo},
                {"sessionId", session}};
    }

    // Enrols and returns the token seed.
    std::string Enrol(const std::string& login, const std::string& password,
                      const std::string& employeeNo, const std::string& device = kDevice) {
        // The seed arrives in the message field. It is not the key itself: that is derived from
        // login, device and seed.
        HttpsAnswer answer = Post(kVerify, Enrolment(login, password, employeeNo, device));
        EXPECT_EQ(answer.Code(), "0") << answer.body;
        return answer.Message();
    }

    test::TempDir dir;
    // Seconds, moved only by the tests, so expiry can be tried without waiting. Atomic because
    // server threads read it while the test changes it.
    std::atomic<std::int64_t> now{1700000000};
    // Declared last and therefore destroyed first, while the clock and the folder it uses still
    // exist.
    std::unique_ptr<DevServer> server;
};

TEST_F(DevServerHttpsTest, VersionCarriesAnnouncedVersionAndAddress) {
    HttpsAnswer before = Get(kVersion);
    EXPECT_EQ(before.status, 200);
    EXPECT_EQ(before.Code(), "0");
    // With nothing announced the request still succeeds, with an empty version.
    EXPECT_EQ(before.Message(), "");
    ASSERT_TRUE(server->Announce("2.0.9", "https://localhost/ZentrelOtp64SetUp.exe"));
    HttpsAnswer after = Get(kVersion);
    EXPECT_EQ(after.Code(), "0");
    EXPECT_EQ(after.Message(), "2.0.9");
    // The download address travels in the errnum field, although the answer is no error.
    EXPECT_EQ(after.Errnum(), "https://localhost/ZentrelOtp64SetUp.exe");
}

TEST_F(DevServerHttpsTest, ServesTheHelpPageAtTheProgramsHelpAddress) {
    // The program's built-in address names the page the development server serves.
    const std::string url = zotp::build::kHelpUrl;
    // Guards the subtraction below: on unsigned sizes a shorter address would wrap round to a huge
    // offset.
    ASSERT_GE(url.size(), std::string(kHelpPath).size());
    // Only the end of the address is compared, so its host and port may be any.
    EXPECT_EQ(url.substr(url.size() - std::string(kHelpPath).size()), kHelpPath);
    HttpsAnswer answer = Get(kHelpPath);
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("<html"), std::string::npos);
    EXPECT_NE(answer.body.find("<h2>Help</h2>"), std::string::npos);
    EXPECT_NE(answer.body.find("<h2>帮助</h2>"), std::string::npos);
    EXPECT_EQ(Get("/otp/help.htm").status, 404);
}

TEST_F(DevServerHttpsTest, CaptchaIsBase64JpegWithSessionInErrnum) {
    HttpsAnswer answer = Post(kCaptcha, {{"sessionId", ""}});
    ASSERT_EQ(answer.status, 200);
    ASSERT_EQ(answer.Code(), "0");
    EXPECT_EQ(answer.Errnum().size(), 32u);
    EXPECT_EQ(answer.Errnum().find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Decoded with OpenSSL instead of the server's own code, so a mistake in the server's encoding
    // cannot cancel itself out.
    std::string jpeg = test::OpensslBase64Decode(answer.Message());
    int width = 0, height = 0, components = 0;
    std::vector<unsigned char> pixels;
    ASSERT_TRUE(test::DecodeJpeg(jpeg, width, height, components, pixels));
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 40);
    EXPECT_EQ(components, 3);
    // Four decimal digits are checked on the server's answer, not on the picture.
    std::string digits = server->CaptchaAnswer(answer.Errnum());
    EXPECT_EQ(digits.size(), 4u);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(DevServerHttpsTest, NewCaptchaClosesTheClientsPreviousSession) {
    auto [first, firstDigits] = NewCaptcha();
    auto [second, secondDigits] = NewCaptcha(first);
    EXPECT_NE(first, second);
    // An empty answer means that the session is no longer open.
    EXPECT_EQ(server->CaptchaAnswer(first), "");
    EXPECT_EQ(server->CaptchaAnswer(second), secondDigits);
}

TEST_F(DevServerHttpsTest, EnrolmentKeyAndKeyCheckMatchAnIndependentDerivation) {
    const std::string seed = Enrol("alice", "pw-alice", "1001");
    ASSERT_EQ(seed.size(), 32u);
    // Computed from the login, the device and the seed sent to the client, so the client can reach
    // the same key without receiving it.
    const std::string key = test::OpensslTokenKey("alice", kDevice, seed);
    EXPECT_EQ(server->TokenKey("alice", kDevice), key);
    EXPECT_EQ(server->TokenSeed("alice", kDevice), seed);
    // The time sent with the enrolment is kept as the text that arrived.
    EXPECT_EQ(server->LastClientTime("alice", kDevice), "1700000000000");

    HttpsAnswer check =
        Post(kDeviceId, {{"username", "alice"}, {"dversion", "PC2.0.2"}, {"deviceid", kDevice}});
    EXPECT_EQ(check.Code(), "0");
    // The device check returns a digest of the key, never the key: enough for a client to notice a
    // mismatch.
    EXPECT_EQ(check.Message(), test::OpensslMd5Hex8(key));
}

TEST_F(DevServerHttpsTest, EachEnrolmentGetsItsOwnSeed) {
    const std::string first = Enrol("alice", "pw-alice", "1001");
    // Same user, other device: the token moves to the new device rather than being added to the
    // old one.
    const std::string second = Enrol("alice", "pw-alice", "1001", kOtherDevice);
    EXPECT_NE(first, second);
    // One token per employee: the newer enrolment replaces the older.
    EXPECT_EQ(server->TokenKey("alice", kDevice), "");
    EXPECT_EQ(server->TokenKey("alice", kOtherDevice),
              test::OpensslTokenKey("alice", kOtherDevice, second));
}

// One deviation from a valid enrolment and the code it must produce.
struct RefusalCase {
    const char* name;
    // Alters the finished request; its captcha session is already open by then.
    std::function<void(Fields&)> change;
    // Seconds that pass between getting the captcha and sending the request.
    std::int64_t clockAdvance;
    const char* code;
};

// Each case starts from a request that would be accepted, so the code can be put down to the
// single change made to it.
TEST_F(DevServerHttpsTest, EnrolmentRefusalsCarryTheirCodes) {
    const RefusalCase cases[] = {
        {"unknown user", [](Fields& f) { SetField(f, "username", "mallory"); }, 0, "1"},
        {"wrong password", [](Fields& f) { SetField(f, "password", "pw-ALICE"); }, 0, "2"},
        {"empty password", [](Fields& f) { SetField(f, "password", ""); }, 0, "2"},
        {"wrong captcha code",
         [](Fields& f) {
             // Picks a wrong code that is still four digits: "4821" becomes "5821" and "9821"
             // becomes "0821".
             std::string code = f[5].second;
             code[0] = code[0] == '9' ? '0' : static_cast<char>(code[0] + 1);
             SetField(f, "captchaCode", code);
             // The MAC is computed anew to fit the wrong code, so the refusal comes from the code
             // and not from the MAC.
             SetField(f, "captchaMAC", test::OpensslMd5Hex8(kClientKey + f[8].second + code));
         },
         0, "3"},
        {"wrong captcha MAC", [](Fields& f) { SetField(f, "captchaMAC", "00000000"); }, 0, "3"},
        {"MAC under another client key",
         [](Fields& f) {
             // Session and digits are right and only the key differs, which shows that the server
             // really computes the MAC with its own key.
             SetField(f, "captchaMAC",
                      test::OpensslMd5Hex8(std::string(32, 'F') + f[8].second + f[5].second));
         },
         0, "3"},
        {"lower-case MAC",
         [](Fields& f) {
             std::string mac = f[6].second;
             for (char& c : mac)
                 c = static_cast<char>(std::tolower(c));
             // A MAC made of decimal digits alone has no lower-case form and would be accepted, so
             // another wrong text takes its place.
             if (mac == f[6].second)
                 mac = "zzzzzzzz";
             SetField(f, "captchaMAC", mac);
         },
         0, "3"},
        {"unknown session", [](Fields& f) { SetField(f, "sessionId", "0123456789ABCDEF"); }, 0,
         "4"},
        {"empty session", [](Fields& f) { SetField(f, "sessionId", ""); }, 0, "4"},
        {"expired session", [](Fields&) {}, 300, "4"},
        {"employee number missing", [](Fields& f) { SetField(f, "employeeNo", ""); }, 0, "5"},
        {"employee number wrong", [](Fields& f) { SetField(f, "employeeNo", "1002"); }, 0, "5"},
        {"employee number padded", [](Fields& f) { SetField(f, "employeeNo", "1001 "); }, 0, "5"},
        {"field missing", [](Fields& f) { DropField(f, "employeeNo"); }, 0, "8"},
        {"login missing", [](Fields& f) { DropField(f, "username"); }, 0, "8"},
        {"empty login", [](Fields& f) { SetField(f, "username", ""); }, 0, "8"},
        {"empty device", [](Fields& f) { SetField(f, "deviceid", ""); }, 0, "8"},
    };
    for (const RefusalCase& c : cases) {
        // Set back each time, because the expiry case moves the clock by 300 seconds.
        now = 1700000000;
        Fields fields = Enrolment("alice", "pw-alice", "1001");
        c.change(fields);
        // After the request is built, so that the captcha ages; moving the clock earlier would
        // only open the session later.
        now += c.clockAdvance;
        HttpsAnswer answer = Post(kVerify, fields);
        // A refusal is still a successful HTTP exchange; the reason is in the return code.
        EXPECT_EQ(answer.status, 200) << c.name;
        EXPECT_EQ(answer.Code(), c.code) << c.name;
        EXPECT_EQ(answer.Errnum(), "") << c.name;
        // A refused enrolment must not leave a token behind.
        EXPECT_EQ(server->TokenKey("alice", kDevice), "") << c.name;
    }
}

TEST_F(DevServerHttpsTest, UserWithoutEmployeeNumberMustGiveNone) {
    // For a user stored without an employee number, a given one is as wrong as a missing one is
    // for alice.
    Fields fields = Enrolment("bob", "pw bob", "1001");
    EXPECT_EQ(Post(kVerify, fields).Code(), "5");
    EXPECT_FALSE(Enrol("bob", "pw bob", "").empty());
}

TEST_F(DevServerHttpsTest, CaptchaAnswersOnlyOnce) {
    Fields fields = Enrolment("alice", "pw-alice", "1001");
    EXPECT_EQ(Post(kVerify, fields).Code(), "0");
    // The same request again: its session was used up by the first, so the answer is 4 although
    // all else is right.
    EXPECT_EQ(Post(kVerify, fields).Code(), "4");

    // A wrong answer uses the session up as well.
    Fields wrong = Enrolment("alice", "pw-alice", "1001");
    // Copied before the password is spoilt, so both requests share one captcha session.
    Fields right = wrong;
    SetField(wrong, "password", "guess");
    EXPECT_EQ(Post(kVerify, wrong).Code(), "2");
    EXPECT_EQ(Post(kVerify, right).Code(), "4");
}

TEST_F(DevServerHttpsTest, CaptchaExpiresAfterFiveMinutes) {
    // Both sessions open at the same moment; one is used just before the limit and the other just
    // at it.
    Fields inTime = Enrolment("alice", "pw-alice", "1001");
    Fields late = Enrolment("alice", "pw-alice", "1001");
    now += 299;
    EXPECT_EQ(Post(kVerify, inTime).Code(), "0");
    // The sessions are now exactly 300 seconds old. That already counts as expired: the last valid
    // second is 299.
    now += 1;
    EXPECT_EQ(server->CaptchaAnswer(late.back().second), "");
    EXPECT_EQ(Post(kVerify, late).Code(), "4");
}

TEST_F(DevServerHttpsTest, ClockSetLaterGovernsExpiry) {
    Fields fields = Enrolment("alice", "pw-alice", "1001");
    // Replaces the clock of the running server while `now` stays put. The open session is judged
    // by the new clock at once.
    server->SetClock([] { return std::int64_t{1700000000 + 300}; });
    EXPECT_EQ(server->CaptchaAnswer(fields.back().second), "");
    EXPECT_EQ(Post(kVerify, fields).Code(), "4");
}

TEST_F(DevServerHttpsTest, LoginsMatchWithoutLetterCase) {
    // Enrols under another spelling than the stored "alice"; the token must be found under any of
    // them.
    const std::string seed = Enrol("ALICE", "pw-alice", "1001");
    const std::string key = test::OpensslTokenKey("alice", kDevice, seed);
    // The derivation ignores letter case too. Otherwise a PC that keeps the login as typed would
    // compute another key than the server.
    EXPECT_EQ(key, test::OpensslTokenKey("ALICE", kDevice, seed));
    for (const char* login : {"alice", "Alice", "ALICE"}) {
        EXPECT_EQ(server->TokenKey(login, kDevice), key) << login;
        HttpsAnswer check =
            Post(kDeviceId, {{"username", login}, {"dversion", "PC2.0.2"}, {"deviceid", kDevice}});
        EXPECT_EQ(check.Message(), test::OpensslMd5Hex8(key)) << login;
    }
    // The password is not folded.
    EXPECT_EQ(Post(kVerify, Enrolment("alice", "PW-ALICE", "1001")).Code(), "2");
}

// Each text would change the meaning of a query it were pasted into. Code 1 shows that it was
// looked up as a plain, unknown login.
TEST_F(DevServerHttpsTest, SqlInLoginsIsInert) {
    Enrol("alice", "pw-alice", "1001");
    const std::string attempts[] = {"' OR '1'='1", "alice' --", "alice'; DROP TABLE users; --",
                                    "%' OR login_key LIKE '%", "alice\" OR \"\"=\""};
    for (const std::string& login : attempts) {
        // Password, employee number and captcha are those of alice and right, so nothing but the
        // login can cause the refusal.
        EXPECT_EQ(Post(kVerify, Enrolment(login, "pw-alice", "1001")).Code(), "1") << login;
        EXPECT_EQ(Post(kDeviceId, {{"username", login}, {"dversion", "PC"}, {"deviceid", kDevice}})
                      .Code(),
                  "1")
            << login;
        EXPECT_EQ(
            Post(kCancel, {{"appId", "6006"}, {"deviceid", kDevice}, {"username", login}}).Code(),
            "1")
            << login;
    }
    // Afterwards the user, the token and its key must still be there unchanged.
    HttpsAnswer check =
        Post(kDeviceId, {{"username", "alice"}, {"dversion", "PC2.0.2"}, {"deviceid", kDevice}});
    EXPECT_EQ(check.Code(), "0");
    EXPECT_EQ(check.Message(), test::OpensslMd5Hex8(server->TokenKey("alice", kDevice)));
}

TEST_F(DevServerHttpsTest, DeviceCheckTimeSyncAndCancelFollowTheEnrolment) {
    // Sent before the enrolment, after it and after the cancel; the answers 6, 0 and 6 follow the
    // token's life.
    const Fields deviceCheck = {
        {"username", "alice"}, {"dversion", "PC2.0.2"}, {"deviceid", kDevice}};
    EXPECT_EQ(Post(kDeviceId, deviceCheck).Code(), "6");
    Enrol("alice", "pw-alice", "1001");
    EXPECT_EQ(Post(kDeviceId, deviceCheck).Code(), "0");
    // Code 6 again, because the token is bound to the device and not to the user alone.
    EXPECT_EQ(Post(kDeviceId,
                   {{"username", "alice"}, {"dversion", "PC2.0.2"}, {"deviceid", kOtherDevice}})
                  .Code(),
              "6");

    HttpsAnswer sync = Post(
        kSyncTime, {{"username", "alice"}, {"deviceid", kDevice}, {"clienttime", "1700000123000"}});
    EXPECT_EQ(sync.Code(), "0");
    // The synchronised time replaces the one stored at the enrolment.
    EXPECT_EQ(server->LastClientTime("alice", kDevice), "1700000123000");
    EXPECT_EQ(
        Post(kSyncTime, {{"username", "alice"}, {"deviceid", kOtherDevice}, {"clienttime", "1"}})
            .Code(),
        "6");

    const Fields cancel = {{"appId", "6006"}, {"deviceid", kDevice}, {"username", "alice"}};
    EXPECT_EQ(Post(kCancel, cancel).Code(), "0");
    // An empty key means that there is no token.
    EXPECT_EQ(server->TokenKey("alice", kDevice), "");
    EXPECT_EQ(Post(kDeviceId, deviceCheck).Code(), "6");
    // A second cancel finds nothing to remove and still succeeds, so a PC whose enrolment
    // the server no longer holds can register again.
    EXPECT_EQ(Post(kCancel, cancel).Code(), "0");
    // Without a token no code can be right.
    EXPECT_FALSE(server->VerifyCode("alice", "000000", now));
}

struct RequestCase {
    const char* path;
    Fields fields;
    const char* code;
};

// Code 8 stands for a field that is missing, empty or malformed, and code 1 for an unknown login.
// Alice has no token in this test, yet her bad requests get 8 and not 6, so the fields are checked
// before the enrolment.
TEST_F(DevServerHttpsTest, IncompleteAndUnknownRequestsAreRefused) {
    const RequestCase cases[] = {
        {kCaptcha, {}, "8"},
        {kDeviceId, {{"username", "alice"}, {"deviceid", kDevice}}, "8"},
        {kDeviceId, {{"username", ""}, {"dversion", "PC"}, {"deviceid", kDevice}}, "8"},
        {kDeviceId, {{"username", "zed"}, {"dversion", "PC"}, {"deviceid", kDevice}}, "1"},
        {kSyncTime, {{"username", "alice"}, {"deviceid", kDevice}}, "8"},
        {kSyncTime, {{"username", "alice"}, {"deviceid", kDevice}, {"clienttime", ""}}, "8"},
        {kSyncTime, {{"username", "alice"}, {"deviceid", kDevice}, {"clienttime", "12ab"}}, "8"},
        {kSyncTime, {{"username", "zed"}, {"deviceid", kDevice}, {"clienttime", "1"}}, "1"},
        {kCancel, {{"appId", "6006"}, {"username", "alice"}}, "8"},
        // What a client without a stored enrolment sends.
        {kCancel, {{"appId", "6006"}, {"deviceid", ""}, {"username", ""}}, "8"},
        {kCancel, {{"appId", "6006"}, {"deviceid", kDevice}, {"username", "zed"}}, "1"},
        {kVerify, {}, "8"},
    };
    // The fields are part of the failure text because several cases share a path.
    for (const RequestCase& c : cases) {
        HttpsAnswer answer = Post(c.path, c.fields);
        EXPECT_EQ(answer.status, 200) << c.path << " " << test::FormEncode(c.fields);
        EXPECT_EQ(answer.Code(), c.code) << c.path << " " << test::FormEncode(c.fields);
    }
}

TEST_F(DevServerHttpsTest, OperationsAnswerOnlyTheirOwnMethod) {
    // A known path with the wrong method is answered like an unknown path, with 404 instead of a
    // return code.
    EXPECT_EQ(Post(kVersion, {}).status, 404);
    EXPECT_EQ(Get(kCancel).status, 404);
    EXPECT_EQ(Get("/otp/pcotp/pcotp!unknown.action").status, 404);
}

TEST_F(DevServerHttpsTest, VerifyAcceptsNeighbouringStepsOnly) {
    Enrol("alice", "pw-alice", "1001");
    const std::string key = server->TokenKey("alice", kDevice);
    ASSERT_EQ(key.size(), 32u);
    // The time lies 50 seconds into 60-second step 28333333, so each delta moves by exactly one
    // step: codes of steps 28333332 to 28333334 are accepted, those two steps away refused.
    const std::int64_t t = 1700000030;
    for (int delta = -2; delta <= 2; ++delta) {
        std::optional<std::string> code = test::OathtoolCode(key, t + delta * 60);
        ASSERT_TRUE(code.has_value()) << "oathtool is needed";
        // The time is passed in, so the fixture's clock plays no part. The other spelling of the
        // login must find the token as well.
        EXPECT_EQ(server->VerifyCode("ALICE", *code, t), delta >= -1 && delta <= 1) << delta;
    }
    std::optional<std::string> code = test::OathtoolCode(key, t);
    // A code that is right for alice is refused for another user.
    EXPECT_FALSE(server->VerifyCode("bob", *code, t));
}

TEST_F(DevServerHttpsTest, LastRequestKeepsTheFieldsInTheirOrder) {
    // Written out by hand so that the recorded body can be compared byte for byte. The user does
    // not exist; the request is recorded all the same.
    const std::string body =
        "username=user01&deviceid=" + std::string(kDevice) + "&clienttime=1700000000000";
    test::HttpsPost("localhost", server->Port(), server->CaPemPath(), kSyncTime, body);
    std::optional<RecordedRequest> record = server->LastRequest(kSyncTime);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->method, "POST");
    EXPECT_EQ(record->body, body);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"username", "user01"}, {"deviceid", kDevice}, {"clienttime", "1700000000000"}};
    EXPECT_EQ(server->LastFields(kSyncTime), expected);
    // The headers are searched as a list, since other headers of the client may stand before or
    // after this one.
    bool formType = false;
    for (const auto& [name, value] : record->headers) {
        formType =
            formType || (name == "Content-Type" && value == "application/x-www-form-urlencoded");
    }
    EXPECT_TRUE(formType);

    // Covers bytes that need escaping and UTF-8: the two bytes C3 A9 are one accented letter. The
    // decoded fields must give back exactly what was put in.
    Post(kCancel, {{"appId", "6006"}, {"deviceid", "a b-c_d~e.f"}, {"username", "\xC3\xA9"}});
    const std::vector<std::pair<std::string, std::string>> decoded = {
        {"appId", "6006"}, {"deviceid", "a b-c_d~e.f"}, {"username", "\xC3\xA9"}};
    EXPECT_EQ(server->LastFields(kCancel), decoded);
    // The record keeps the body as it came over the wire, with the escapes; LastFields does the
    // decoding.
    EXPECT_EQ(server->LastRequest(kCancel)->body,
              "appId=6006&deviceid=a%20b%2Dc%5Fd%7Ee.f&username=%C3%A9");
    // A path that was not requested has no record.
    EXPECT_FALSE(server->LastRequest(kVersion).has_value());
}

// zeros bytes of zeros, compressed by zlib (gzip or zlib wrapping): a small body that
// decodes to a large one.
std::string CompressedZeros(std::size_t zeros, bool gzip) {
    z_stream stream{};
    // Window bits of 15 select the zlib format, and adding 16 selects gzip, hence 31.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY);
    // One block of zeros serves as input again and again, so the large input is never held in
    // memory.
    std::string in(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    // For 100,000,000 zeros this makes 95 rounds of 1,048,576 bytes and one of 385,280.
    for (std::size_t left = zeros; left > 0 || stream.avail_in > 0;) {
        const std::size_t take = std::min(left, in.size());
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = static_cast<uInt>(take);
        left -= take;
        // The last block must carry Z_FINISH, or the end of the stream would not be written.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means that more may be pending, so deflate is called again until it
        // leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// A body of size bytes of form text, in pieces of up to 64 KiB, optionally chunked.
test::BodyPieces FormBody(std::uint64_t size, bool chunked) {
    // The state sits behind shared pointers, so copies of the returned function continue from the
    // same place instead of starting over.
    auto left = std::make_shared<std::uint64_t>(size);
    auto done = std::make_shared<bool>(false);
    return [left, done, chunked](std::string& piece) {
        // Returning false ends the body. The flag is separate from `left` because a body of size 0
        // still sends one piece.
        if (*done)
            return false;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(*left, 65536));
        *left -= take;
        // The content does not matter to the callers, just its length.
        piece.assign(take, 'x');
        if (take == 0)
            piece = "a=";
        if (chunked) {
            char size[32];
            // A chunk starts with its length in hexadecimal: 65536 bytes are announced as 10000.
            // The last piece also brings the empty chunk that ends the body.
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            piece = size + piece + "\r\n" + (*left == 0 ? "0\r\n\r\n" : "");
        }
        *done = *left == 0;
        return true;
    };
}

// `framing` holds whole header lines with their line ends, or nothing. Left empty, the head says
// nothing about the length of the body.
std::string PostHead(const std::string& path, const std::string& framing) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
           framing + "\r\n";
}

TEST_F(DevServerHttpsTest, CompressedBodiesAreRefusedBeforeTheyAreDecoded) {
    // 100 MB of zeros in about 100 KB: decoded, it would pass any cap on what arrives.
    const std::string gzip = CompressedZeros(100'000'000, true);
    // The HTTP coding called "deflate" is the zlib format, so this body matches its header.
    const std::string zlib = CompressedZeros(100'000'000, false);
    ASSERT_LT(gzip.size(), 200'000u);
    // The "br" and "identity" cases carry gzip bytes all the same: the refusal has to come from
    // the header, before the body is looked at.
    const std::pair<const char*, const std::string*> cases[] = {
        {"gzip", &gzip}, {"deflate", &zlib}, {"br", &gzip}, {"identity", &gzip}};
    for (const auto& [coding, body] : cases) {
        for (bool chunked : {false, true}) {
            std::string framing =
                "Content-Encoding: " + std::string(coding) + "\r\n" +
                (chunked ? std::string("Transfer-Encoding: chunked\r\n")
                         : "Content-Length: " + std::to_string(body->size()) + "\r\n");
            // Starts at 0 for each exchange; the function below moves it through the compressed
            // body.
            std::size_t at = 0;
            const test::BodyPieces pieces = [&](std::string& piece) {
                if (at >= body->size())
                    return false;
                piece = body->substr(at, 65536);
                at += piece.size();
                if (chunked) {
                    char size[32];
                    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                    piece = size + piece + "\r\n" + (at >= body->size() ? "0\r\n\r\n" : "");
                }
                return true;
            };
            // The server runs in this process, so the process's peak covers what it allocates.
            // Without the reset, the peak of an earlier case would hide the growth of this one.
            test::ResetPeakMemory();
            const std::uint64_t before = test::PeakMemoryKb();
            const test::RawAnswer answer =
                test::RawTlsExchange(server->Port(), PostHead(kCaptcha, framing), pieces);
            EXPECT_EQ(answer.status, 415) << coding << " chunked " << chunked;
            // The limit is 16 MiB, far below the 100 MB that decoding the body into memory would
            // take.
            EXPECT_LT(test::PeakMemoryKb() - before, 16u * 1024)
                << coding << " chunked " << chunked;
        }
    }
    // A request refused for its coding is not recorded either.
    EXPECT_FALSE(server->LastRequest(kCaptcha).has_value());
}

TEST_F(DevServerHttpsTest, BodiesAreCappedAsTheyArriveWhateverTheirFraming) {
    // One way of telling the server how long the body is, with the status it must lead to.
    struct Case {
        const char* name;
        std::string framing;
        std::uint64_t size;
        bool chunked;
        // Ends the body by closing the sending side, for a request that announces no length.
        bool endByClosing;
        int status;
    };
    // 96 MiB, so large that a server collecting the whole body would break the bounds on traffic
    // and memory below.
    const std::uint64_t huge = 96ull << 20;
    // The cap itself is still allowed and one byte more is not. Status 200 only says that the body
    // was taken in; filler text is no valid captcha request.
    const Case cases[] = {
        {"chunked at the cap", "Transfer-Encoding: chunked\r\n", kMaxRequestBody, true, false, 200},
        {"chunked above the cap", "Transfer-Encoding: chunked\r\n", kMaxRequestBody + 1, true,
         false, 413},
        {"chunked, huge", "Transfer-Encoding: chunked\r\n", huge, true, false, 413},
        {"length at the cap", "Content-Length: " + std::to_string(kMaxRequestBody) + "\r\n",
         kMaxRequestBody, false, false, 200},
        {"length above the cap", "Content-Length: " + std::to_string(huge) + "\r\n", huge, false,
         false, 413},
        {"up to the end, huge", "", huge, false, true, 413},
    };
    for (const Case& c : cases) {
        test::ResetPeakMemory();
        const std::uint64_t before = test::PeakMemoryKb();
        const test::RawAnswer answer =
            test::RawTlsExchange(server->Port(), PostHead(kCaptcha, c.framing),
                                 FormBody(c.size, c.chunked), c.endByClosing);
        EXPECT_EQ(answer.status, c.status) << c.name;
        // What the server took before it answered: the cap and what the sockets hold.
        EXPECT_LT(answer.bodyBytesSent, 32ull << 20) << c.name;
        EXPECT_LT(test::PeakMemoryKb() - before, 16u * 1024) << c.name;
    }
}

TEST_F(DevServerHttpsTest, LastRequestIsKeptForABoundedNumberOfPaths) {
    // Every download name is a path of its own; each request is recorded, even a 404.
    const auto name = [](std::size_t i) { return "/otp/download/n" + std::to_string(i) + ".bin"; };
    const std::size_t extra = 3;
    // Asks for kMaxRecordedPaths + 2 names, numbers 0 upwards, so 0 and 1 have been dropped and
    // number 2 is the oldest still kept.
    for (std::size_t i = 0; i < kMaxRecordedPaths + extra - 1; ++i) {
        ASSERT_EQ(Get(name(i)).status, 404) << i;
    }
    // Asked for again, the oldest kept path counts as recent and outlives the next one.
    ASSERT_EQ(Get(name(extra - 1)).status, 404);
    // One new path pushes one old one out. Number 2 was just renewed, so number 3 goes.
    ASSERT_EQ(Get(name(kMaxRecordedPaths + extra - 1)).status, 404);
    for (std::size_t i = 0; i < kMaxRecordedPaths + extra; ++i) {
        // What remains is number 2 and everything from 4 on.
        EXPECT_EQ(server->LastRequest(name(i)).has_value(), i == extra - 1 || i > extra) << i;
    }
}

TEST_F(DevServerHttpsTest, CertificateNamesLocalhostAndLoopbackAndNoOtherCaIsTrusted) {
    EXPECT_EQ(test::HttpsGet("localhost", server->Port(), server->CaPemPath(), kVersion).status,
              200);
    // The certificate has to name the address too, since the client compares it with the host it
    // was asked for.
    EXPECT_EQ(test::HttpsGet("127.0.0.1", server->Port(), server->CaPemPath(), kVersion).status,
              200);
    std::string error;
    // Makes a second folder with a CA of its own, without starting a server on it.
    ASSERT_TRUE(DevServer::InitDataFolder(dir.path() / "other", error)) << error;
    // Same server, but a client that trusts only the other CA: the handshake fails, so there is no
    // HTTP status and 0 is reported.
    EXPECT_EQ(test::HttpsGet("localhost", server->Port(), dir.path() / "other" / "ca.pem", kVersion)
                  .status,
              0);
}

TEST_F(DevServerHttpsTest, StopEndsServingAndStartServesAgain) {
    server->Stop();
    EXPECT_FALSE(server->IsRunning());
    // A stopped server reports port 0.
    EXPECT_EQ(server->Port(), 0);
    // Stopping twice must do no harm.
    server->Stop();
    ASSERT_TRUE(server->Start()) << server->ErrorText();
    // The port may be another one after the restart, which Get picks up by asking again.
    EXPECT_EQ(Get(kVersion).Code(), "0");
    // The data outlives a restart.
    EXPECT_EQ(Post(kVerify, Enrolment("alice", "pw-alice", "1001")).Code(), "0");
}

TEST_F(DevServerHttpsTest, SecondServerOnAPortInUseFailsToStart) {
    DevServerOptions options = Options(dir.path() / "data");
    options.port = server->Port();
    DevServer second(options);
    // The second server must fail here and not share the port with the first.
    EXPECT_FALSE(second.Start());
    EXPECT_FALSE(second.IsRunning());
    // The message has to name the port, so that a user can tell which one is taken.
    EXPECT_NE(second.ErrorText().find(std::to_string(server->Port())), std::string::npos)
        << second.ErrorText();
    // Every request still reaches the first server.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Get(kVersion).Code(), "0");
    }
}

// A client that completes its TLS handshake, sends the first fastBytes of its request at
// once and the rest one byte every half second, so its connection stays open for as long
// as the test runs unless the server ends it.
class SlowClient {
public:
    // More than 400 bytes at two bytes a second take over 200 seconds, far longer than
    // WaitCutByServer waits.
    static std::string SlowHeaders() {
        return std::string("GET ") + kVersion +
               " HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + std::string(400, 's') + "\r\n\r\n";
    }

    explicit SlowClient(int port, std::string request = SlowHeaders(), std::size_t fastBytes = 0)
        : m_request(std::move(request)), m_fastBytes(fastBytes) {
        // The pipe lets the destructor wake the thread out of its poll. On failure both ends are
        // -1, which poll ignores.
        if (::pipe2(m_wake, O_CLOEXEC) != 0)
            m_wake[0] = m_wake[1] = -1;
        // Started in the constructor's body, after the members it uses have been initialised.
        m_thread = std::thread([this, port] { Run(port); });
    }
    ~SlowClient() {
        // A single byte is enough: it stays in the pipe, so a thread that is not polling yet will
        // find it later.
        if (::write(m_wake[1], "x", 1) != 1) {
            // The thread also stops at the end of its request.
        }
        // Joined before the pipe is closed, since the thread may still be polling it.
        m_thread.join();
        ::close(m_wake[0]);
        ::close(m_wake[1]);
    }
    SlowClient(const SlowClient&) = delete;
    SlowClient& operator=(const SlowClient&) = delete;

    // Until the TLS handshake has finished, or failed (at most 5 s on either side).
    void WaitHandshakeDone() {
        std::unique_lock hold(m_lock);
        // The condition is checked before sleeping and after each wake-up, so a handshake that
        // finished earlier is not missed.
        m_changed.wait(hold, [this] { return m_handshakeDone; });
    }

    // Whether the server ends the connection before the client has sent its request,
    // waiting at most 30 s.
    bool WaitCutByServer() {
        std::unique_lock hold(m_lock);
        // Gives the value of the flag at the end, so running out of time counts as not cut.
        return m_changed.wait_for(hold, std::chrono::seconds(30), [this] { return m_cut; });
    }

private:
    void Run(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        // A handshake the server never takes up must not hold the test.
        const timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        // The time limits set before this also bound the connect and the handshake, which is what
        // keeps WaitHandshakeDone finite.
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        // The handshake is tried only on a connected socket.
        const bool secured = connected && SSL_connect(ssl) == 1;
        // Reported after a failure as well; otherwise a waiting test would hang on a client that
        // was turned away.
        Report(m_handshakeDone);
        if (secured && SSL_write(ssl, m_request.data(), static_cast<int>(m_fastBytes)) ==
                           static_cast<int>(m_fastBytes)) {
            SendSlowly(fd, ssl);
        }
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ::close(fd);
    }

    void SendSlowly(int fd, SSL* ssl) {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        for (std::size_t at = m_fastBytes; at < m_request.size(); ++at) {
            // The timeout of the poll is also the pace of the sending: half a second without an
            // event means the next byte is due.
            pollfd waits[2] = {{m_wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
            // A wake-up through the pipe ends the thread without reporting a cut, because the test
            // and not the server ended it.
            if (::poll(waits, 2, 500) != 0 && (waits[0].revents != 0 || ServerSpoke(ssl))) {
                return;
            }
            // A byte that cannot be written means that the server has gone, even if its close was
            // not read before.
            if (SSL_write(ssl, &m_request[at], 1) != 1) {
                Report(m_cut);
                return;
            }
        }
    }

    // Whether the server answered or closed; what TLS sends on its own after the
    // handshake (session tickets) does not count.
    bool ServerSpoke(SSL* ssl) {
        char byte = 0;
        // The read also works through TLS messages that carry no application data. If nothing else
        // came, it asks for more input, and the slow sending goes on.
        const int n = SSL_read(ssl, &byte, 1);
        if (n <= 0 && SSL_get_error(ssl, n) == SSL_ERROR_WANT_READ)
            return false;
        // An answer before the request was sent whole, or the end of the connection.
        Report(m_cut);
        return true;
    }

    void Report(bool& flag) {
        {
            // The flag changes under the lock that the waiting side holds while testing it, so the
            // notification cannot fall between its test and its sleep.
            std::lock_guard hold(m_lock);
            flag = true;
        }
        m_changed.notify_all();
    }

    std::string m_request;
    std::size_t m_fastBytes;
    int m_wake[2] = {-1, -1};
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Both flags are guarded by m_lock and only ever go from false to true.
    bool m_handshakeDone = false;
    bool m_cut = false;
    std::thread m_thread;
};

TEST_F(DevServerHttpsTest, FortySlowClientsLeaveRoomForANormalRequest) {
    // 40 connections of one client, each sending a byte every half second, are more than
    // the server has workers. Either bound alone keeps room for a normal request: the
    // request time cutting the slow ones (without limits per client), or the client's
    // newer connections displacing its stalled ones (with a request time of an hour).
    ConnectionLimits cutByTime;
    // One second is short enough for the test, while a normal request on loopback arrives well
    // within it. The limits of 1000 keep displacement out of this case.
    cutByTime.requestTime = std::chrono::seconds(1);
    cutByTime.connectionsPerClient = 1000;
    cutByTime.sendingPerClient = 1000;
    ConnectionLimits displaced;
    // The limits per client keep their defaults. With an hour of request time, nothing but
    // displacement can free the workers.
    displaced.requestTime = std::chrono::hours(1);
    const std::pair<const char*, ConnectionLimits> cases[] = {{"request time", cutByTime},
                                                              {"per client", displaced}};
    for (const auto& [name, limits] : cases) {
        // Each case has its own server and folder, named after the case, so slow connections of
        // the first cannot affect the second.
        DevServerOptions options = Options(dir.path() / name);
        options.limits = limits;
        DevServer guarded(options);
        ASSERT_TRUE(guarded.Start()) << guarded.ErrorText();
        // Declared after the server, so the clients are ended before the server is destroyed.
        std::vector<std::unique_ptr<SlowClient>> slow;
        for (int i = 0; i < 40; ++i) {
            slow.push_back(std::make_unique<SlowClient>(guarded.Port()));
        }
        // Every slow client has been taken up or turned away; without the bounds, the
        // handshakes of those beyond the workers wait (5 s) and fail.
        for (auto& client : slow) {
            client->WaitHandshakeDone();
        }
        // Each wait for the answer is bounded by the client's 10 s timeouts.
        const auto get = [&](const std::string& path) {
            return test::HttpsGet("localhost", guarded.Port(), guarded.CaPemPath(), path);
        };
        // Both a GET and a POST must get through while the slow clients are still alive.
        EXPECT_EQ(get(kVersion).Code(), "0") << name;
        EXPECT_EQ(test::HttpsPost("localhost", guarded.Port(), guarded.CaPemPath(), kCaptcha,
                                  "sessionId=")
                      .Code(),
                  "0")
            << name;
    }
}

TEST_F(DevServerHttpsTest, ARequestThatDoesNotArriveInTimeIsCut) {
    DevServerOptions options = Options(dir.path() / "timed");
    options.limits.requestTime = std::chrono::milliseconds(500);
    DevServer timed(options);
    ASSERT_TRUE(timed.Start()) << timed.ErrorText();
    // The announced length of 400 is the 10 bytes of "sessionId=" plus 390 zeros, so the request
    // is a valid one that merely arrives slowly.
    const std::string slowBody = std::string("POST ") + kCaptcha +
                                 " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 400\r\n\r\n" +
                                 "sessionId=" + std::string(390, '0');
    struct Case {
        const char* name;
        std::string request;
        std::size_t fastBytes;
    };
    // The first case sends nothing fast and stalls in the headers. The second sends everything up
    // to and including the blank line at once and stalls in the body, so the time limit has to
    // cover both phases.
    const Case cases[] = {
        {"headers", SlowClient::SlowHeaders(), 0},
        {"body", slowBody, slowBody.find("\r\n\r\n") + 4},
    };
    for (const Case& c : cases) {
        SlowClient client(timed.Port(), c.request, c.fastBytes);
        EXPECT_TRUE(client.WaitCutByServer()) << c.name;
    }
    // A request that never arrived whole must not appear in the record.
    EXPECT_FALSE(timed.LastRequest(kCaptcha).has_value());
}

TEST_F(DevServerHttpsTest, HeadersAreReadUpToABoundedSize) {
    // One header line without end: the server library would collect it whole.
    const std::string head = std::string("GET ") + kVersion + " HTTP/1.1\r\nX-Long: ";
    // 64 MiB of one header line, counted down as the pieces are sent.
    auto left = std::make_shared<std::size_t>(64u << 20);
    const test::BodyPieces pieces = [left](std::string& piece) {
        if (*left == 0)
            return false;
        // No line end is ever added, so the header stays unfinished however much is read.
        piece.assign(std::min<std::size_t>(*left, 65536), 'a');
        *left -= piece.size();
        return true;
    };
    test::ResetPeakMemory();
    const std::uint64_t before = test::PeakMemoryKb();
    const test::RawAnswer answer = test::RawTlsExchange(server->Port(), head, pieces);
    EXPECT_EQ(answer.status, 400);
    // Less than half of the line may be taken before the answer, which shows that the server
    // stopped reading.
    EXPECT_LT(answer.bodyBytesSent, 32ull << 20);
    EXPECT_LT(test::PeakMemoryKb() - before, 16u * 1024);
    // The oversized header must not have harmed the server for the requests that follow.
    EXPECT_EQ(Get(kVersion).Code(), "0");
}

TEST_F(DevServerHttpsTest, LogNamesPathsAndCodesButNoSecrets) {
    DevServerOptions options = Options(dir.path() / "logged");
    options.logRequests = true;
    std::ostringstream captured;
    {
        // Stands before the server in the block, so the server is destroyed while its output still
        // goes to the stream.
        CerrCapture capture(captured);
        DevServer logged(options);
        ASSERT_TRUE(logged.Start());
        ASSERT_TRUE(logged.AddUser("carol", "Sup3rSecretPw", ""));
        HttpsAnswer captcha =
            test::HttpsPost("localhost", logged.Port(), logged.CaPemPath(), kCaptcha, "sessionId=");
        const std::string session = captcha.Errnum();
        const std::string digits = logged.CaptchaAnswer(session);
        Fields fields = {{"appId", "6006"},
                         {"username", "carol"},
                         {"password", "Sup3rSecretPw"},
                         {"clienttime", "1700000000000"},
                         {"deviceid", kDevice},
                         {"captchaCode", digits},
                         {"captchaMAC", test::OpensslMd5Hex8(kClientKey + session + digits)},
                         {"employeeNo", ""},
                         {"sessionId", session}};
        HttpsAnswer answer = test::HttpsPost("localhost", logged.Port(), logged.CaPemPath(),
                                             kVerify, test::FormEncode(fields));
        ASSERT_EQ(answer.Code(), "0");
        const std::string key = logged.TokenKey("carol", kDevice);
        // Stopped first, so no server thread writes to the stream while the text is taken from it.
        logged.Stop();
        const std::string log = captured.str();
        // The log must show the path, the HTTP status and the return code together on one line.
        EXPECT_NE(log.find(std::string(kVerify) + " 200 return_code=0"), std::string::npos) << log;
        // The password, the captcha digits, the seed, the derived key and the session id: what was
        // sent, what was answered and what the server worked out.
        for (const std::string& secret :
             {std::string("Sup3rSecretPw"), digits, answer.Message(), key, session}) {
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        }
    }
}

}  // namespace
}  // namespace zotp::devserver
