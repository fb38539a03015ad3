// The request layer and the six operations against a loopback TLS server that records
// the exact request bytes: bodies, answer handling, result texts and the state each
// operation leaves behind.
#include "net/HttpUtil.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BuildSettings.h"
#include "TestPki.h"
#include "TlsRecorder.h"
#include "clock/Clock.h"
#include "i18n/CurrentLanType.h"
#include "i18n/Language.h"
#include "storage/CurrentCredential.h"
#include "storage/ParamEx.h"
#include "support/TestSupport.h"
#include "trace/TraceLog.h"

namespace zotp {
namespace {

using test::KeyAndCert;
using test::TlsRecorder;

const char kClientKey[] = "00112233445566778899AABBCCDDEEFF";
const char kForm[] = "application/x-www-form-urlencoded";

// Returns the digest in capital hex, two digits a byte, so MD5 gives 32 characters and SHA-1 gives
// 40. Callers cut a prefix from it, and the comparisons with what the client sends are
// case-sensitive.
std::string HexDigest(const char* algorithm, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_get_digestbyname(algorithm), nullptr);
    std::string hex;
    // Two hex digits and the terminating zero that snprintf writes.
    char two[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02X", digest[i]);
        hex += two;
    }
    return hex;
}

// The token key as the server side derives it: SHA-1 of the joined text with a-z in
// capitals, first 32 hex digits.
std::string TokenKeyOracle(const std::string& joined) {
    // Capitalises by plain byte ranges, independent of the locale: "User01" becomes "USER01", and
    // bytes outside a-z pass unchanged.
    std::string upper = joined;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    // SHA-1 yields 40 hex digits; the first 32 stand for 16 bytes of key.
    return HexDigest("SHA1", upper).substr(0, 32);
}

// The path and body of a raw request.
struct Sent {
    std::string method;
    std::string path;
    std::string body;
};

// Expects a complete request, with a request line and the blank line that ends the headers. The
// body is whatever follows that blank line, undecoded, so tests compare the percent-encoded form
// itself.
Sent Parse(const std::string& raw) {
    Sent sent;
    const auto space = raw.find(' ');
    sent.method = raw.substr(0, space);
    // The path lies between the first two spaces. For "POST /a HTTP/1.1" the first space is at 4
    // and the second at 7, so the length is 7 - 4 - 1 = 2, giving "/a".
    sent.path = raw.substr(space + 1, raw.find(' ', space + 1) - space - 1);
    sent.body = raw.substr(raw.find("\r\n\r\n") + 4);
    return sent;
}

// Builds the answer object with its three text fields. Nothing is escaped, so arguments must be
// free of quotes and backslashes. The operations read their payload from return_message (version,
// picture, seed, key check), while errnum carries the download address or the session.
std::string Json(const std::string& code, const std::string& message = "",
                 const std::string& errnum = "") {
    return "{\"return_code\":\"" + code + "\",\"return_message\":\"" + message +
           "\",\"errnum\":\"" + errnum + "\"}";
}

// Fixture that pairs one loopback server with one client trusting the test root. Catalogue path,
// language, clock, trace sink and CurrentCredential are process-wide, so SetUp puts them in a
// known state and TearDown resets what could leak into the next test.
class HttpUtilTest : public ::testing::Test {
protected:
    // The root and the usual server certificate are made once for the suite, because the tests
    // only read them. The name the client connects to, "localhost", appears only in the last
    // argument, so acceptance rests on that entry and not on "otp.test".
    static void SetUpTestSuite() {
        root = new KeyAndCert(test::MakeRoot("Loopback Test Root"));
        good = new KeyAndCert(test::MakeServerCert(*root, "otp.test", "DNS:localhost"));
    }
    static void TearDownTestSuite() {
        delete good;
        delete root;
    }

    void SetUp() override {
        // A small catalogue with one text for each failure kind and a single server code, err_1.
        // Any other return code therefore has no text of its own and shows as "Unknown".
        test::WriteFileBytes(m_dir.path() / "language.json",
                             R"({"lans":["en"],"en":{"err_netConnect":"No connection",)"
                             R"("err_netPrase":"Unreadable answer","err_netUnknown":"Unknown",)"
                             R"("err_1":"Wrong login or password"}})");
        SetCataloguePathForTesting(m_dir.path() / "language.json");
        SetLanType("en");
        SetClock(&m_clock);
        CurrentCredential.Clear();
    }

    void TearDown() override {
        // The clock is a member of this fixture, so the global pointer to it has to go before the
        // fixture does.
        SetClock(nullptr);
        // A test's sink captures its local variables; clearing it here also covers a test that
        // left early through a failed ASSERT.
        SetTraceSink(nullptr);
        SetCataloguePathForTesting(std::nullopt);
        CurrentCredential.Clear();
    }

    // A server that answers each request with what the test scripted for its path.
    void Serve(std::function<std::string(const Sent&)> answer, const KeyAndCert* cert = nullptr) {
        m_server = std::make_unique<TlsRecorder>(
            cert != nullptr ? *cert : *good,
            [answer](const std::string& raw) { return answer(Parse(raw)); });
        // The server must exist first, since Settings() asks it for its port.
        m_http = std::make_unique<HttpUtil>(Settings(), kClientKey);
    }

    void ServeAlways(int status, const std::string& body, const std::string& headers = "") {
        // Captures by value, because the function is called long after these parameters are gone.
        Serve([=](const Sent&) { return TlsRecorder::Reply(status, body, headers); });
    }

    // Needs a running m_server. Tests that vary host or time-outs start from this copy and build
    // their own client.
    HttpSettings Settings() const {
        HttpSettings s;
        s.host = "localhost";
        s.port = m_server->Port();
        s.trustAnchorPem = root->CertPem();
        s.connectTimeoutSec = 5;
        s.readTimeoutSec = 5;
        return s;
    }

    std::vector<Sent> SentRequests() const {
        std::vector<Sent> sent;
        for (const std::string& raw : m_server->Requests()) {
            sent.push_back(Parse(raw));
        }
        return sent;
    }

    static KeyAndCert* root;
    static KeyAndCert* good;
    // Declared before the two environment overrides because their initialisers use its path;
    // members are initialised in declaration order.
    test::TempDir m_dir;
    // Points the data and home directories into the temporary directory, so that a record saved by
    // a test stays apart from the user's own files.
    test::ScopedEnv m_data{"XDG_DATA_HOME", (m_dir.path() / "data").string()};
    test::ScopedEnv m_home{"HOME", m_dir.path().string()};
    // Seconds since the epoch. Request bodies carry milliseconds, which is why the tests expect
    // clienttime=1700000000000.
    FixedClock m_clock{1700000000};
    std::unique_ptr<TlsRecorder> m_server;
    // Declared after the server, so it is destroyed first and the client does not outlive its
    // peer.
    std::unique_ptr<HttpUtil> m_http;
};

KeyAndCert* HttpUtilTest::root = nullptr;
KeyAndCert* HttpUtilTest::good = nullptr;

TEST(HttpUtilEncoding, UrlEncodeKeepsOnlyLettersDigitsAndDot) {
    // Encoding works byte by byte with capital hex digits, so a two-byte UTF-8 character gives two
    // escapes. A space becomes %20, not a plus sign, and "-", "_" and "~" are escaped as well. The
    // last case passes its length explicitly because the text starts with a zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"a b-c_d~e.f", "a%20b%2Dc%5Fd%7Ee.f"},
        {"\xC3\xA9", "%C3%A9"},
        {"\xE4\xB8\xAD", "%E4%B8%AD"},
        {"", ""},
        {"AZaz09.", "AZaz09."},
        {"+/=&%?#", "%2B%2F%3D%26%25%3F%23"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
    };
    for (const auto& [value, encoded] : cases) {
        EXPECT_EQ(HttpUtil::UrlEncode(value), encoded) << value;
    }
    // An empty value keeps its name and equals sign, so optional fields still appear in the body.
    EXPECT_EQ(HttpUtil::MakeParam("employeeNo", ""), "employeeNo=");
    EXPECT_EQ(HttpUtil::MakeParam("username", "a b"), "username=a%20b");
}

TEST_F(HttpUtilTest, ReadingAnswers) {
    struct Case {
        const char* body;
        int result;
        const char* code;
        const char* message;
        const char* errnum;
        int dataCount;
    };
    // The first block is accepted: missing or null fields become empty, booleans become their
    // words, and dataCount counts array elements or object members but is 0 for a string. The rest
    // is refused: truncated text, a top level that is not an object, and numbers, arrays or
    // objects where a text field belongs.
    const Case cases[] = {
        {R"({"return_code":"0"})", 0, "0", "", "", 0},
        {R"({"return_code":"0","return_message":"m","errnum":"e","data":[1,2,3]})", 0, "0", "m",
         "e", 3},
        {R"({"return_code":"1","data":{"a":1,"b":2}})", 0, "1", "", "", 2},
        {R"({"return_code":"0","data":"text"})", 0, "0", "", "", 0},
        {"// note\n{\"return_code\":\"0\",\"return_message\":\"x\"}", 0, "0", "x", "", 0},
        {"/* c */ {\"return_code\" : \"0\" /* d */}", 0, "0", "", "", 0},
        {R"({"return_code":true,"errnum":false,"return_message":null})", 0, "true", "", "false", 0},
        {R"({"return_code":"\u4e2d"})", 0, "\xE4\xB8\xAD", "", "", 0},
        {"", -1, "", "", "", 0},
        {"<html>Bad gateway</html>", -1, "", "", "", 0},
        {R"({"return_code":"0")", -1, "", "", "", 0},
        {R"({"return_code":0})", -1, "", "", "", 0},
        {R"({"return_code":"0","return_message":["a"]})", -1, "", "", "", 0},
        {R"({"return_code":"0","errnum":{"a":1}})", -1, "", "", "", 0},
        {R"({"return_code":"0","errnum":1.5})", -1, "", "", "", 0},
        {R"(["return_code","0"])", -1, "", "", "", 0},
        {R"("0")", -1, "", "", "", 0},
    };
    // Needed only to get a client; the answers below go straight to praseResJson and no request is
    // sent.
    ServeAlways(200, "{}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Fills all four fields with non-empty values first. A successful read must then overwrite
        // even the fields its text lacks, and a failed one must leave every field alone.
        ASSERT_EQ(m_http->praseResJson(R"({"return_code":"prev","return_message":"p",)"
                                       R"("errnum":"q","data":[0]})"),
                  0);
        EXPECT_EQ(m_http->praseResJson(c.body), c.result);
        const HttpUtil::CResult r = m_http->LastResult();
        if (c.result == 0) {
            EXPECT_EQ(r.returnCode, c.code);
            EXPECT_EQ(r.returnMessage, c.message);
            EXPECT_EQ(r.errNum, c.errnum);
            EXPECT_EQ(r.dataCount, c.dataCount);
        } else {
            // A read is all or nothing: an answer with a good return_code but an array as
            // return_message must not store the code either.
            EXPECT_EQ(r.returnCode, "prev");
            EXPECT_EQ(r.returnMessage, "p");
            EXPECT_EQ(r.errNum, "q");
            EXPECT_EQ(r.dataCount, 1);
        }
    }
}

TEST_F(HttpUtilTest, AnswerNestedBeyondTheParserLimitIsUnreadable) {
    ServeAlways(200, "{}");
    // Both depths lie beyond the limit. The larger one would also show up a reader that recurses
    // without bound, as it could exhaust the stack.
    for (const std::size_t depth : {std::size_t{1100}, std::size_t{100000}}) {
        const std::string open = R"({"return_code":"0","data":)" + std::string(depth, '[');
        EXPECT_EQ(m_http->praseResJson(open), -1) << depth;
        // The brackets are closed properly here, so the refusal comes from the depth and not from
        // a syntax error as in the line before.
        EXPECT_EQ(m_http->praseResJson(open + std::string(depth, ']') + "}"), -1) << depth;
    }
    // A refused answer leaves the client usable for the next one.
    EXPECT_EQ(m_http->praseResJson(R"({"return_code":"0"})"), 0);
}

TEST_F(HttpUtilTest, ResultTexts) {
    ServeAlways(200, "{}");
    // 1001 and 1002 have fixed texts whatever the server said. 1003 looks up "err_" plus the last
    // return code: "1" finds err_1, while "7" and "" find nothing and fall back to "Unknown".
    // Codes outside these three, 0 included, give "Unknown" even though err_1 exists.
    const struct {
        int code;
        const char* returnCode;
        std::u16string text;
    } cases[] = {
        {1001, "1", u"No connection"},
        {1002, "1", u"Unreadable answer"},
        {1003, "1", u"Wrong login or password"},
        {1003, "7", u"Unknown"},
        {1003, "", u"Unknown"},
        {0, "1", u"Unknown"},
        {1004, "1", u"Unknown"},
    };
    for (const auto& c : cases) {
        // ResultText takes the return code from the last answer read, so it has to be loaded
        // before the call.
        ASSERT_EQ(m_http->praseResJson(std::string("{\"return_code\":\"") + c.returnCode + "\"}"),
                  0);
        EXPECT_EQ(m_http->ResultText(c.code), c.text) << c.code << " " << c.returnCode;
    }
}

// Every way an answer can fail, seen through GetVersion, whose out-arguments must then
// stay as they were.
TEST_F(HttpUtilTest, AnswerHandling) {
    // The failures appear in the order they are met: HTTP status, content encoding, JSON, return
    // code. The 500, 302 and gzip cases carry a body that would count as success, so reading it
    // despite the status or header would be noticed. Success is the exact text "0"; "00" and " 0"
    // do not count.
    const struct {
        const char* name;
        int status;
        std::string body;
        std::string headers;
        std::u16string text;
    } cases[] = {
        {"success", 200, Json("0", "2.1.0", "https://dl.test/setup"), "", u"OK"},
        {"comment first", 200, "// note\n" + Json("0", "2.1.0", "https://dl.test/setup"), "",
         u"OK"},
        {"server error", 500, Json("0", "9", "x"), "", u"No connection"},
        {"redirect", 302, Json("0", "9", "x"), "Location: https://localhost/x\r\n",
         u"No connection"},
        {"not found", 404, "", "", u"No connection"},
        {"compressed", 200, Json("0", "9", "x"), "Content-Encoding: gzip\r\n", u"No connection"},
        {"not JSON", 200, "<html></html>", "", u"Unreadable answer"},
        {"empty body", 200, "", "", u"Unreadable answer"},
        {"number code", 200, R"({"return_code":0,"return_message":"9"})", "", u"Unreadable answer"},
        {"code 00", 200, Json("00", "9", "x"), "", u"Unknown"},
        {"code space 0", 200, Json(" 0", "9", "x"), "", u"Unknown"},
        {"code 1", 200, Json("1", "9", "x"), "", u"Wrong login or password"},
        {"no code", 200, R"({"return_message":"9"})", "", u"Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, which lets the request count below start from zero.
        ServeAlways(c.status, c.body, c.headers);
        std::string version = "old";
        std::string url = "old-url";
        // On success the version comes from return_message and the address from errnum.
        EXPECT_EQ(m_http->GetVersion(version, url), c.text);
        if (c.text == u"OK") {
            EXPECT_EQ(version, "2.1.0");
            EXPECT_EQ(url, "https://dl.test/setup");
        } else {
            EXPECT_EQ(version, "old");
            EXPECT_EQ(url, "old-url");
        }
        // Exactly one request: the client neither follows the redirect nor retries after an error.
        ASSERT_EQ(m_server->Requests().size(), 1u);
    }
}

TEST_F(HttpUtilTest, GetVersionIsABareGet) {
    ServeAlways(200, Json("0", "2.1.0", "u"));
    std::string version;
    std::string url;
    ASSERT_EQ(m_http->GetVersion(version, url), u"OK");
    const std::string raw = m_server->Requests().at(0);
    EXPECT_EQ(raw.substr(0, raw.find("\r\n")),
              "GET /otp/pcotp/pcotp!checkPC64Version.action HTTP/1.1");
    // Rules out Content-Type and Content-Length alike, since a GET here has no body to describe.
    EXPECT_EQ(raw.find("Content-"), std::string::npos);
    EXPECT_EQ(Parse(raw).body, "");
}

TEST_F(HttpUtilTest, CaptchaSessionFollowsOnlySuccessfulAnswers) {
    int n = 0;
    Serve([&n](const Sent&) {
        ++n;
        if (n == 3) {
            // Well-formed, with a session and a picture of its own, but with a code other than
            // "0". Neither S3 nor pic3 may be taken over.
            return TlsRecorder::Reply(200, Json("5", "pic3", "S3"));
        }
        if (n == 4) {
            return TlsRecorder::Reply(500, "");
        }
        return TlsRecorder::Reply(200,
                                  Json("0", "pic" + std::to_string(n), "S" + std::to_string(n)));
    });
    const std::u16string expectedText[] = {u"OK", u"OK", u"Unknown", u"No connection", u"OK"};
    const char* expectedPicture[] = {"pic1", "pic2", "pic2", "pic2", "pic5"};
    // Kept across the rounds on purpose: after the failures in rounds 3 and 4 it must still hold
    // "pic2".
    std::string picture;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m_http->GetCaptcha(picture), expectedText[i]) << i;
        EXPECT_EQ(picture, expectedPicture[i]) << i;
    }
    // Each request sends the session of the last successful answer. The first has none; rounds 3,
    // 4 and 5 all send S2, because the answers to rounds 3 and 4 failed; S5 is adopted only after
    // the last request.
    const char* expectedBodies[] = {"sessionId=", "sessionId=S1", "sessionId=S2", "sessionId=S2",
                                    "sessionId=S2"};
    const auto sent = SentRequests();
    ASSERT_EQ(sent.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sent[i].method, "POST");
        EXPECT_EQ(sent[i].path, "/otp/pcotp/pcotp!getPC64Captcha.action");
        EXPECT_EQ(sent[i].body, expectedBodies[i]) << i;
    }
    EXPECT_EQ(m_http->SessionId(), "S5");
}

TEST_F(HttpUtilTest, RegistrationSendsItsNineFieldsAndDerivesTheKey) {
    Serve([](const Sent& sent) {
        if (sent.path.find("Captcha") != std::string::npos) {
            return TlsRecorder::Reply(200, Json("0", "picture", "SESS-1"));
        }
        return TlsRecorder::Reply(200, Json("0", "seed-from-server"));
    });
    std::string picture;
    ASSERT_EQ(m_http->GetCaptcha(picture), u"OK");
    // The password holds "@", a space, "&" and "=", which would split or alter the form if sent
    // unescaped.
    ASSERT_EQ(m_http->verifyPC64User("User01", "p@ss word&=", "", "1234"), u"OK");

    // The device id is made during the call, so the expected body and key are built from the value
    // it left in CurrentCredential.
    const std::string deviceId = CurrentCredential.deviceId;
    ASSERT_EQ(deviceId.size(), 40u);
    EXPECT_EQ(deviceId.substr(0, 4), "8888");
    EXPECT_EQ(CurrentCredential.itCode, "User01");
    // The check value is the first 8 hex digits of MD5 over client key, session and captcha text
    // joined without separators. It takes the session as received, "SESS-1", whereas the body
    // carries the encoded "SESS%2D1".
    const std::string mac =
        HexDigest("MD5", std::string(kClientKey) + "SESS-1" + "1234").substr(0, 8);
    const auto sent = SentRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].path, "/otp/pcotp/pcotp!verifyPC64User.action");
    // Compared as a whole, so field order counts too, and the empty employeeNo must still be
    // present.
    EXPECT_EQ(sent[1].body,
              "appId=6006&username=User01&password=p%40ss%20word%26%3D"
              "&clienttime=1700000000000&deviceid=" +
                  deviceId + "&captchaCode=1234&captchaMAC=" + mac +
                  "&employeeNo=&sessionId=SESS%2D1");
    // The key is derived from login, new device id and the server's return_message, in that order.
    EXPECT_EQ(CurrentCredential.keyHex, TokenKeyOracle("User01" + deviceId + "seed-from-server"));
    // Checks both requests: the client key enters the check value but must not travel itself, and
    // both POST bodies are declared as a form.
    for (const std::string& raw : m_server->Requests()) {
        EXPECT_EQ(raw.find(kClientKey), std::string::npos) << "client key on the wire";
        EXPECT_NE(raw.find(std::string("Content-Type: ") + kForm + "\r\n"), std::string::npos);
    }
}

TEST_F(HttpUtilTest, FailedRegistrationKeepsTheKeyButTakesTheAttempt) {
    ServeAlways(200, Json("1", "seed"));
    CurrentCredential.keyHex = "00112233445566778899AABBCCDDEEFF";
    CurrentCredential.itCode = "before";
    // No captcha fetched: the empty session goes into the check value and the body.
    EXPECT_EQ(m_http->verifyPC64User("login2", "secret99", "E42", "9876"),
              u"Wrong login or password");
    EXPECT_EQ(CurrentCredential.keyHex, "00112233445566778899AABBCCDDEEFF");
    // Login and device id are stored even though the server refused, while the key from before
    // remains. Callers cannot take a changed login as a sign of success.
    EXPECT_EQ(CurrentCredential.itCode, "login2");
    const std::string firstDevice = CurrentCredential.deviceId;
    EXPECT_EQ(firstDevice.size(), 40u);
    const std::string body = SentRequests().at(0).body;
    // With an empty session the hashed text shrinks to client key plus captcha text.
    const std::string mac = HexDigest("MD5", std::string(kClientKey) + "9876").substr(0, 8);
    EXPECT_NE(body.find("&captchaMAC=" + mac + "&employeeNo=E42&sessionId="), std::string::npos)
        << body;
    // "&sessionId=" is 11 characters long, so a body ending in it has an empty session value.
    EXPECT_EQ(body.substr(body.size() - 11), "&sessionId=");

    EXPECT_EQ(m_http->verifyPC64User("login2", "secret99", "E42", "9876"),
              u"Wrong login or password");
    // The clock is fixed and the arguments are the same, so the id must vary by something other
    // than these.
    EXPECT_NE(CurrentCredential.deviceId, firstDevice) << "each attempt makes a new device id";
}

TEST_F(HttpUtilTest, DeviceCheckAndTimeSyncSendTheCurrentCredential) {
    // Both operations get the same answer: GetDeviceID hands its return_message to the caller,
    // whereas SyncTime must leave the login untouched.
    ServeAlways(200, Json("0", "A1B2C3D4"));
    CurrentCredential.itCode = "user01";
    CurrentCredential.deviceId = "8888ABCDEF0123456789ABCDEF0123456789ABCD";
    std::string keyCheck = "unchanged";
    ASSERT_EQ(m_http->GetDeviceID(keyCheck), u"OK");
    EXPECT_EQ(keyCheck, "A1B2C3D4");
    ASSERT_EQ(m_http->SyncTime(), u"OK");
    // Dots pass through the encoding unescaped, so the version text appears in the body as it is
    // built here, such as PC2.1.0 for 2, 1 and 0.
    const std::string version = "PC" + std::to_string(build::kVersionMajor) + "." +
                                std::to_string(build::kVersionMinor) + "." +
                                std::to_string(build::kVersionPatch);
    const auto sent = SentRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, "/otp/pcotp/pcotp!getPC64DeviceId.action");
    EXPECT_EQ(sent[0].body, "username=user01&dversion=" + version +
                                "&deviceid=8888ABCDEF0123456789ABCDEF0123456789ABCD");
    EXPECT_EQ(sent[1].path, "/otp/pcotp/pcotp!syncTimePC64.action");
    EXPECT_EQ(sent[1].body,
              "username=user01&deviceid=8888ABCDEF0123456789ABCDEF0123456789ABCD"
              "&clienttime=1700000000000");
    EXPECT_EQ(CurrentCredential.itCode, "user01") << "nothing of the answer is taken";
}

TEST_F(HttpUtilTest, CancelSendsTheStoredRecordNotTheOpenOne) {
    ServeAlways(200, Json("0"));
    CurrentCredential.itCode = "in-memory";
    CurrentCredential.deviceId = "in-memory-device";
    // No record has been saved yet. The operation still sends its request, with empty device id
    // and login instead of the values in memory.
    ASSERT_EQ(m_http->cancelUser(), u"OK");

    CParamEx record;
    record.itCode = "user01";
    record.deviceId = "8888ABCDEF0123456789ABCDEF0123456789ABCD";
    record.keySlots.push_back({"00112233445566778899AABBCCDDEEFF", "12345678"});
    // From here on a stored record exists, and the second cancel must pick up its values while
    // CurrentCredential still holds the in-memory ones.
    ASSERT_TRUE(record.SaveConfig());
    ASSERT_EQ(m_http->cancelUser(), u"OK");

    const auto sent = SentRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, "/otp/pcotp/pcotp!cancelPC64.action");
    EXPECT_EQ(sent[0].body, "appId=6006&deviceid=&username=");
    EXPECT_EQ(sent[1].body,
              "appId=6006&deviceid=8888ABCDEF0123456789ABCDEF0123456789ABCD&username=user01");
    EXPECT_TRUE(ConfigFileExists()) << "the caller deletes the file, not the operation";
}

TEST_F(HttpUtilTest, EveryOperationReportsARefusedPeerAsNoConnection) {
    const KeyAndCert stranger = test::MakeRoot("Stranger Root");
    // Three separate reasons for refusal: a foreign root, a name that does not match, and a
    // certificate with the right root and name whose last two arguments place its validity in the
    // past.
    const KeyAndCert certs[] = {
        test::MakeServerCert(stranger, "localhost", "DNS:localhost"),
        test::MakeServerCert(*root, "other.test", "DNS:other.test"),
        test::MakeServerCert(*root, "localhost", "DNS:localhost", -7200, -60),
    };
    for (const KeyAndCert& cert : certs) {
        // The scripted answer is a full success, so a connection accepted by mistake would change
        // the results and the out-arguments below.
        Serve([](const Sent&) { return TlsRecorder::Reply(200, Json("0", "x", "y")); }, &cert);
        std::string a = "a";
        std::string b = "b";
        EXPECT_EQ(m_http->GetVersion(a, b), u"No connection");
        EXPECT_EQ(m_http->GetCaptcha(a), u"No connection");
        EXPECT_EQ(m_http->verifyPC64User("u", "password", "", "1234"), u"No connection");
        EXPECT_EQ(m_http->GetDeviceID(a), u"No connection");
        EXPECT_EQ(m_http->SyncTime(), u"No connection");
        EXPECT_EQ(m_http->cancelUser(), u"No connection");
        EXPECT_EQ(a, "a");
        EXPECT_EQ(b, "b");
        // The handshake fails before any request is written, so no login or password reaches the
        // refused peer.
        EXPECT_TRUE(m_server->Requests().empty());
        EXPECT_TRUE(CurrentCredential.keyHex.empty());
    }
}

TEST_F(HttpUtilTest, HostGivenAsAnAddress) {
    const KeyAndCert byAddress = test::MakeServerCert(*root, "otp.test", "IP:127.0.0.1");
    Serve([](const Sent&) { return TlsRecorder::Reply(200, Json("0", "v", "u")); }, &byAddress);
    // Taken after Serve, because the port belongs to the server just started.
    HttpSettings s = Settings();
    s.host = "127.0.0.1";
    HttpUtil byIp(s, kClientKey);
    std::string version;
    std::string url;
    EXPECT_EQ(byIp.GetVersion(version, url), u"OK");
    // The same certificate does not name "localhost".
    EXPECT_EQ(m_http->GetVersion(version, url), u"No connection");
}

TEST_F(HttpUtilTest, SilentServerGivesNoConnectionAfterTheReadTimeOut) {
    // No answer function is needed in this mode. The server is set up directly because Serve would
    // build a client with the longer read time-out.
    m_server = std::make_unique<TlsRecorder>(*good, nullptr, TlsRecorder::Mode::NeverAnswer);
    HttpSettings s = Settings();
    // One second instead of five keeps the wait short while still letting the time-out do its
    // work.
    s.readTimeoutSec = 1;
    HttpUtil http(s, kClientKey);
    std::string picture = "kept";
    EXPECT_EQ(http.GetCaptcha(picture), u"No connection");
    EXPECT_EQ(picture, "kept");
    EXPECT_EQ(http.SessionId(), "");
}

TEST_F(HttpUtilTest, TraceNamesStepsButNoSecret) {
    std::vector<std::u16string> lines;
    std::mutex lock;
    // The sink may be called from another thread, hence the lock around the shared vector.
    SetTraceSink([&](const std::u16string& line) {
        std::lock_guard<std::mutex> hold(lock);
        lines.push_back(line);
    });
    ServeAlways(200, Json("0", "seed-value"));
    ASSERT_EQ(m_http->verifyPC64User("user01", "Pa55word-secret", "", "1234"), u"OK");
    // Builds a new client too, but CurrentCredential is global and keeps the key from the
    // registration above, which is needed for the search below.
    ServeAlways(500, "");
    std::string picture;
    m_http->GetCaptcha(picture);
    // Detached before the lines are read without the lock.
    SetTraceSink(nullptr);
    auto has = [&](const std::u16string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has(u"verifyPC64User post over"));
    EXPECT_TRUE(has(u"praseResJson = 0"));
    EXPECT_TRUE(has(u"GetCaptcha start"));
    EXPECT_TRUE(has(u"GetCaptcha ERR_NET_CONNECT"));
    // Must not be empty: searching for an empty string succeeds at position 0, which would fail
    // the check on every line.
    const std::string key = CurrentCredential.keyHex;
    for (const std::u16string& line : lines) {
        // Cuts each UTF-16 unit down to one byte. That is enough here, since the texts searched
        // for are plain ASCII.
        const std::string narrow(line.begin(), line.end());
        EXPECT_EQ(narrow.find("Pa55word"), std::string::npos) << narrow;
        EXPECT_EQ(narrow.find(kClientKey), std::string::npos) << narrow;
        EXPECT_EQ(narrow.find(key), std::string::npos) << narrow;
        EXPECT_EQ(narrow.find("seed-value"), std::string::npos) << narrow;
    }
}

// Two workers at once: each answer is read by the operation that asked for it, and the
// session identifier always moves from one captcha answer to the next.
TEST_F(HttpUtilTest, ConcurrentWorkersNeverMixAnswers) {
    std::atomic<int> counter{0};
    Serve([&counter](const Sent& sent) {
        // Every answer carries its own number in both fields, so a picture, session, version or
        // address can be traced back to one request.
        const std::string n = std::to_string(++counter);
        if (sent.path.find("Captcha") != std::string::npos) {
            return TlsRecorder::Reply(200, Json("0", "picture-" + n, "session-" + n));
        }
        return TlsRecorder::Reply(200, Json("0", "version-" + n, "url-" + n));
    });
    constexpr int kRounds = 15;
    std::vector<std::string> pictures;
    std::vector<std::string> versions;
    // Written by the captcha thread alone, as versionsOk is by the other thread. The main thread
    // reads them, and the two vectors, only after both joins.
    bool allOk = true;
    std::thread captcha([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::string picture;
            // The call stands on the left of &&, so it still runs after an earlier failure and the
            // number of requests stays fixed.
            allOk = (m_http->GetCaptcha(picture) == u"OK") && allOk;
            pictures.push_back(picture);
        }
    });
    bool versionsOk = true;
    std::thread version([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::string v;
            std::string url;
            versionsOk = (m_http->GetVersion(v, url) == u"OK") && versionsOk;
            // A failed ASSERT in here leaves only this thread's function, not the whole test.
            ASSERT_EQ(v.substr(0, 8), "version-");
            // "version-" is 8 characters, so "version-7" leaves "7" and the address must be
            // "url-7". Two fields with different numbers would mean that another operation's
            // answer slipped in between.
            ASSERT_EQ(url, "url-" + v.substr(8));
            versions.push_back(v);
        }
    });
    captcha.join();
    version.join();
    EXPECT_TRUE(allOk);
    EXPECT_TRUE(versionsOk);
    // Walk the server's log: each captcha request carries the session of the captcha
    // answer before it, and the picture returned is the one of that request's answer.
    std::string session;
    std::size_t picture = 0;
    const auto sent = SentRequests();
    // Two threads with 15 rounds each make 30 requests.
    ASSERT_EQ(sent.size(), 2u * kRounds);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i].path.find("Captcha") == std::string::npos) {
            continue;
        }
        // The hyphen is escaped on the wire: after "session-3" the next captcha request carries
        // "session%2D3". The first one carries an empty value.
        EXPECT_EQ(sent[i].body, "sessionId=" + HttpUtil::UrlEncode(session)) << i;
        // Entry i of the log has the answer number i + 1, as the counter is raised before use.
        // This relies on the server logging requests in the order in which it numbers them.
        session = "session-" + std::to_string(i + 1);
        ASSERT_LT(picture, pictures.size());
        EXPECT_EQ(pictures[picture++], "picture-" + std::to_string(i + 1));
    }
    EXPECT_EQ(m_http->SessionId(), session);
}

// A slow captcha does not hold up a version check meanwhile: the server keeps the
// captcha answer back until the version answer has been read.
TEST_F(HttpUtilTest, FastRequestDoesNotWaitBehindASlowOne) {
    std::promise<void> captchaArrived;
    std::promise<void> versionRead;
    // Shared because the handler keeps its own copy; a plain future can only be moved, which would
    // make the lambda uncopyable.
    std::shared_future<void> release = versionRead.get_future().share();
    m_server = std::make_unique<TlsRecorder>(
        *good,
        [&captchaArrived, release](const std::string& raw) {
            if (Parse(raw).path.find("Captcha") != std::string::npos) {
                // A promise can be fulfilled once, so this handler allows for a single captcha
                // request.
                captchaArrived.set_value();
                // Blocks only this connection's thread. The server runs one thread per connection
                // here; otherwise the server itself would hold up the version request and the test
                // would say nothing about the client.
                release.wait();
                return TlsRecorder::Reply(200, Json("0", "picture", "session-slow"));
            }
            return TlsRecorder::Reply(200, Json("0", "9.9.9", "url"));
        },
        TlsRecorder::Mode::Answer, std::vector<const KeyAndCert*>{},
        TlsRecorder::Threads::PerConnection);
    HttpSettings s = Settings();
    s.deadlineSec = 5;  // with the fault, the captcha runs into it and fails
    m_http = std::make_unique<HttpUtil>(s, kClientKey);

    std::u16string captchaResult;
    std::string picture;
    std::thread captcha([&] { captchaResult = m_http->GetCaptcha(picture); });
    // Makes sure the captcha request has reached the server and is pending before the version
    // check starts.
    captchaArrived.get_future().wait();
    std::string version;
    std::string url;
    // Returns while the captcha is still held back; a client that let one request at a time
    // through would be stuck here until the captcha gave up.
    const std::u16string versionResult = m_http->GetVersion(version, url);
    // Has to come before the join, since the captcha thread gets its answer only once this is set.
    versionRead.set_value();
    captcha.join();
    EXPECT_EQ(versionResult, u"OK");
    EXPECT_EQ(version, "9.9.9");
    EXPECT_EQ(captchaResult, u"OK");
    EXPECT_EQ(picture, "picture");
    EXPECT_EQ(m_http->SessionId(), "session-slow");
}

}  // namespace
}  // namespace zotp
