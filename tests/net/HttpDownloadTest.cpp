// The installer download: https only (redirects too), one trust anchor, a size cap, the
// announced length held to, no compressed answers, progress, and a stalled server given up.
#include "net/HttpDownload.h"

#include <gtest/gtest.h>

#include <string>

#include "TestPki.h"
#include "TlsRecorder.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

using test::KeyAndCert;
using test::TlsRecorder;

// Runs HttpsDownload against a TlsRecorder on localhost that sends a canned answer, and checks the
// result, the body and the progress calls. The fixture makes one root and one server certificate
// for its tests; Download then fetches under small limits with that root as the default trust
// anchor. Raw builds a 200 answer that announces the close, so a body without a length has a
// defined end. The last test needs no server and checks how ParseHttpsAddress splits or refuses an
// address.
std::string Raw(const std::string& headers, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

class HttpDownloadTest : public ::testing::Test {
protected:
    // The root comes first because it signs the server certificate. The whole suite shares both,
    // and TearDownTestSuite frees them.
    static void SetUpTestSuite() {
        root = new KeyAndCert(test::MakeRoot("Download Test Root"));
        good = new KeyAndCert(test::MakeServerCert(*root, "download.test", "DNS:localhost"));
    }
    static void TearDownTestSuite() {
        delete good;
        delete root;
    }

    // The host has to be localhost, the one name in the certificate.
    static std::string Url(const TlsRecorder& server, const std::string& path = "/setup.bin") {
        return "https://localhost:" + std::to_string(server.Port()) + path;
    }

    struct Outcome {
        DownloadResult result;
        std::string body;
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
    };

    // The default anchor is evaluated at each call, so root is read only after SetUpTestSuite has
    // set it. The callback records each step and returns true to go on; a test that wants to stop
    // calls HttpsDownload itself.
    static Outcome Download(const std::string& url, DownloadLimits limits = Limits(),
                            const std::string& anchor = root->CertPem()) {
        Outcome out;
        out.result = HttpsDownload(url, anchor, limits, out.body,
                                   [&out](std::uint64_t received, std::optional<std::uint64_t> t) {
                                       out.progress.emplace_back(received, t);
                                       return true;
                                   });
        return out;
    }

    // With a cap of 1000, a body of 1001 oversteps it by a single byte. The redirect limit keeps
    // its default.
    static DownloadLimits Limits() {
        DownloadLimits limits;
        limits.maxBytes = 1000;
        limits.connectTimeoutSec = 5;
        limits.readTimeoutSec = 5;
        return limits;
    }

    static KeyAndCert* root;
    static KeyAndCert* good;
};

KeyAndCert* HttpDownloadTest::root = nullptr;
KeyAndCert* HttpDownloadTest::good = nullptr;

TEST_F(HttpDownloadTest, BodyWithLengthArrivesWithProgressTowardsTheTotal) {
    const std::string body(900, 'x');
    TlsRecorder server(*good,
                       [&](const std::string&) { return Raw("Content-Length: 900\r\n", body); });
    const Outcome out = Download(Url(server));
    ASSERT_EQ(out.result, DownloadResult::kOk);
    EXPECT_EQ(out.body, body);
    ASSERT_FALSE(out.progress.empty());
    std::uint64_t last = 0;
    // The count may repeat but not fall, the total must be known from the first call, and the last
    // count must reach it.
    for (const auto& [received, total] : out.progress) {
        EXPECT_GE(received, last);
        EXPECT_EQ(total, std::optional<std::uint64_t>(900));
        last = received;
    }
    EXPECT_EQ(last, 900u);
    const std::string request = server.Requests().at(0);
    // rfind with position 0 can match only at the start, so a result of 0 means the request begins
    // with this line.
    EXPECT_EQ(request.rfind("GET /setup.bin HTTP/1.1\r\n", 0), 0u) << request;
}

TEST_F(HttpDownloadTest, BodyWithoutLengthHasNoTotal) {
    // With no Content-Length the close ends the body, and progress has an empty total rather than
    // 0.
    TlsRecorder server(*good, [](const std::string&) { return Raw("", "abcdef"); });
    const Outcome out = Download(Url(server));
    ASSERT_EQ(out.result, DownloadResult::kOk);
    EXPECT_EQ(out.body, "abcdef");
    ASSERT_FALSE(out.progress.empty());
    for (const auto& step : out.progress) {
        EXPECT_FALSE(step.second.has_value());
    }
}

TEST_F(HttpDownloadTest, AnswersBeyondTheCapOrTheirLengthAreRefused) {
    struct Case {
        const char* name;
        std::string answer;
        DownloadResult expected;
    };
    // 3e9 is 1001 in hex, so the three oversized answers are each one byte past the cap:
    // announced, ended by the close, and chunked. A body cut short counts as no answer, while a
    // length that is not a number has its own result.
    const Case cases[] = {
        {"announced beyond the cap", Raw("Content-Length: 1001\r\n", std::string(1001, 'y')),
         DownloadResult::kTooLarge},
        {"streamed beyond the cap", Raw("", std::string(1001, 'y')), DownloadResult::kTooLarge},
        {"chunked beyond the cap",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n3e9\r\n" +
             std::string(1001, 'y') + "\r\n0\r\n\r\n",
         DownloadResult::kTooLarge},
        {"shorter than announced", Raw("Content-Length: 500\r\n", std::string(100, 'y')),
         DownloadResult::kNoAnswer},
        {"malformed length", Raw("Content-Length: 12x\r\n", "y"), DownloadResult::kLengthMismatch},
        {"gzip", Raw("Content-Encoding: gzip\r\nContent-Length: 3\r\n", "abc"),
         DownloadResult::kCompressed},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         DownloadResult::kBadStatus},
    };
    for (const Case& c : cases) {
        TlsRecorder server(*good, [&](const std::string&) { return c.answer; });
        const Outcome out = Download(Url(server));
        EXPECT_EQ(out.result, c.expected) << c.name;
        // Bytes that arrived before the failure must not be left behind: the short answer delivers
        // 100 of 500 bytes, and the body still has to be empty.
        EXPECT_TRUE(out.body.empty()) << c.name;
    }
    // Bytes after the announced length are not part of the answer and never read.
    TlsRecorder longer(
        *good, [](const std::string&) { return Raw("Content-Length: 4\r\n", "abcdEXTRA"); });
    const Outcome out = Download(Url(longer));
    EXPECT_EQ(out.result, DownloadResult::kOk);
    EXPECT_EQ(out.body, "abcd");
}

TEST_F(HttpDownloadTest, RedirectsMustStayHttps) {
    TlsRecorder target(*good,
                       [](const std::string&) { return Raw("Content-Length: 2\r\n", "ok"); });
    const std::string https = Url(target, "/final.bin");
    const std::string http = "http://localhost:" + std::to_string(target.Port()) + "/final.bin";
    // The inner lambda copies location because it runs in the server after redirectTo has
    // returned.
    const auto redirectTo = [](const std::string& location) {
        return [location](const std::string&) {
            return "HTTP/1.1 302 Found\r\nLocation: " + location +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        };
    };
    {
        TlsRecorder server(*good, redirectTo(https));
        const Outcome out = Download(Url(server));
        EXPECT_EQ(out.result, DownloadResult::kOk);
        EXPECT_EQ(out.body, "ok");
    }
    {
        TlsRecorder server(*good, redirectTo(http));
        EXPECT_EQ(Download(Url(server)).result, DownloadResult::kBadAddress);
        EXPECT_EQ(target.Requests().size(), 1u);  // the plain address was never asked
    }
    {
        // A location that names a host without a scheme is refused, not completed with https.
        TlsRecorder server(*good, redirectTo("//localhost:1/x"));
        EXPECT_EQ(Download(Url(server)).result, DownloadResult::kBadAddress);
    }
    {
        TlsRecorder server(*good, redirectTo("/again"));  // a loop on the same server
        EXPECT_EQ(Download(Url(server)).result, DownloadResult::kBadStatus);
        // Each followed redirect costs one request on top of the first, so a limit of 3 would give
        // 4. The last 302 is then reported as a bad status.
        EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(Limits().maxRedirects + 1));
    }
}

TEST_F(HttpDownloadTest, OnlyTheAnchorAndTheServersNameAreTrusted) {
    TlsRecorder server(*good,
                       [](const std::string&) { return Raw("Content-Length: 2\r\n", "ok"); });
    // The machine's default trust file naming the server's root changes nothing.
    test::TempDir dir;
    test::WriteFileBytes(dir.path() / "ca.pem", root->CertPem());
    test::ScopedEnv file("SSL_CERT_FILE", (dir.path() / "ca.pem").string());
    const KeyAndCert other = test::MakeRoot("Other Root");
    // The server's certificate would verify against the file in SSL_CERT_FILE, so a success here
    // would mean that file is consulted besides the given anchor. The empty anchor on the next
    // line must not fall back to it either.
    EXPECT_EQ(Download(Url(server), Limits(), other.CertPem()).result, DownloadResult::kNoAnswer);
    EXPECT_EQ(Download(Url(server), Limits(), "").result, DownloadResult::kNoAnswer);
    // The certificate names localhost, not 127.0.0.1.
    const std::string byAddress =
        "https://127.0.0.1:" + std::to_string(server.Port()) + "/setup.bin";
    EXPECT_EQ(Download(byAddress).result, DownloadResult::kNoAnswer);
    // The same server works with the right anchor and name, which shows that the refusals above
    // came from the checks.
    EXPECT_EQ(Download(Url(server)).result, DownloadResult::kOk);
}

TEST_F(HttpDownloadTest, AStalledServerIsGivenUpAfterTheReadTimeOut) {
    TlsRecorder server(*good, nullptr, TlsRecorder::Mode::NeverAnswer);
    DownloadLimits limits = Limits();
    limits.readTimeoutSec = 1;
    EXPECT_EQ(Download(Url(server), limits).result, DownloadResult::kNoAnswer);
}

TEST_F(HttpDownloadTest, TheProgressCallbackCanStopTheDownload) {
    TlsRecorder server(*good, [](const std::string&) {
        return Raw("Content-Length: 900\r\n", std::string(900, 'z'));
    });
    std::string body;
    // Download's callback never stops, so this calls HttpsDownload directly. Returning false must
    // give kCancelled and leave none of the 900 bytes in body.
    const DownloadResult result =
        HttpsDownload(Url(server), root->CertPem(), Limits(), body,
                      [](std::uint64_t, std::optional<std::uint64_t>) { return false; });
    EXPECT_EQ(result, DownloadResult::kCancelled);
    EXPECT_TRUE(body.empty());
}

TEST(HttpsAddressTest, OnlyWellFormedHttpsAddressesAreRead) {
    struct Case {
        const char* url;
        const char* host;  // nullptr: refused
        int port;
        const char* target;
    };
    // An accepted address gets port 443 when none is given, a target that starts with a slash
    // ("?q" becomes "/?q"), no fragment, and an IPv6 host without its brackets. A line break is
    // refused; the target becomes part of the request line, which it would end early.
    const Case cases[] = {
        {"https://example.com/a/b.bin?x=1", "example.com", 443, "/a/b.bin?x=1"},
        {"HTTPS://example.com", "example.com", 443, "/"},
        {"https://example.com:8443/f#frag", "example.com", 8443, "/f"},
        {"https://[::1]:8443/f", "::1", 8443, "/f"},
        {"https://example.com?q", "example.com", 443, "/?q"},
        {"http://example.com/f", nullptr, 0, nullptr},
        {"ftp://example.com/f", nullptr, 0, nullptr},
        {"https://", nullptr, 0, nullptr},
        {"https:///f", nullptr, 0, nullptr},
        {"https://user:pw@example.com/f", nullptr, 0, nullptr},
        {"https://example.com:0/f", nullptr, 0, nullptr},
        {"https://example.com:65536/f", nullptr, 0, nullptr},
        {"https://example.com:/f", nullptr, 0, nullptr},
        {"https://example.com:8x/f", nullptr, 0, nullptr},
        {"https://[::1/f", nullptr, 0, nullptr},
        {"https://exa mple.com/f", nullptr, 0, nullptr},
        {"https://example.com/f\r\nX: y", nullptr, 0, nullptr},
        {"", nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        const auto address = ParseHttpsAddress(c.url);
        if (c.host == nullptr) {
            EXPECT_FALSE(address.has_value()) << c.url;
            continue;
        }
        // ASSERT leaves the test here, because the lines below would read an empty optional.
        ASSERT_TRUE(address.has_value()) << c.url;
        EXPECT_EQ(address->host, c.host) << c.url;
        EXPECT_EQ(address->port, c.port) << c.url;
        EXPECT_EQ(address->target, c.target) << c.url;
    }
}

}  // namespace
}  // namespace zotp
