// The HTTPS conversation itself: exact request bytes, the single trust anchor, the
// host-name check, compressed answers and time-outs, against a loopback TLS server.
#include "net/HttpTransport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "TestPki.h"
#include "TlsRecorder.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

using test::KeyAndCert;
using test::TlsRecorder;

// Holds HttpTransport to an exact conversation with a loopback TLS server: what it sends, which
// peers it accepts and when it gives up. A test starts a TlsRecorder with a certificate and a
// canned answer, takes settings from SettingsFor, changes what it needs and compares the
// transport's result with the requests the server recorded. That record tells a refusal in the
// handshake, with no request, from one after the request was sent. MutePeer takes the server's
// place where TLS must not start at all.
const char kPath[] = "/otp/pcotp/pcotp!checkPC64Version.action";

class HttpTransportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = new KeyAndCert(test::MakeRoot("Loopback Test Root"));
        good =
            new KeyAndCert(test::MakeServerCert(*root, "otp.test", "DNS:localhost,IP:127.0.0.1"));
    }
    static void TearDownTestSuite() {
        delete good;
        delete root;
    }

    // Deadline and answer cap keep their defaults; the tests about them set their own. The anchor
    // is the fixture's root, so a server signed by another root is refused unless the test changes
    // the settings.
    static HttpSettings SettingsFor(const TlsRecorder& server,
                                    const std::string& host = "localhost") {
        HttpSettings s;
        s.host = host;
        s.port = server.Port();
        s.trustAnchorPem = root->CertPem();
        s.connectTimeoutSec = 5;
        s.readTimeoutSec = 5;
        return s;
    }

    // raw is copied into the responder, which outlives this call and gives the same bytes for
    // every request.
    static TlsRecorder::Responder Answer(const std::string& raw) {
        return [raw](const std::string&) { return raw; };
    }

    static KeyAndCert* root;
    static KeyAndCert* good;
};

KeyAndCert* HttpTransportTest::root = nullptr;
KeyAndCert* HttpTransportTest::good = nullptr;

std::string HostHeader(const TlsRecorder& server) {
    return "Host: localhost:" + std::to_string(server.Port()) + "\r\n";
}

TEST_F(HttpTransportTest, GetSendsExactlyTheFixedHeadersAndNoBody) {
    TlsRecorder server(*good, Answer(TlsRecorder::Reply(200, "{}")));
    HttpTransport transport(SettingsFor(server));
    HttpAnswer answer;
    ASSERT_TRUE(transport.Get(kPath, answer));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{}");
    ASSERT_EQ(server.Requests().size(), 1u);
    // Whole texts are compared, so an extra header or another order of headers fails too.
    EXPECT_EQ(server.Requests()[0], std::string("GET ") + kPath +
                                        " HTTP/1.1\r\n"
                                        "Accept: */*\r\n"
                                        "Connection: close\r\n" +
                                        HostHeader(server) +
                                        "User-Agent: cpp-httplib/0.5\r\n"
                                        "\r\n");
}

TEST_F(HttpTransportTest, PostSendsLengthTypeAndBodyAsGivenOnAFreshConnectionEachTime) {
    TlsRecorder server(*good, Answer(TlsRecorder::Reply(200, "{}")));
    HttpTransport transport(SettingsFor(server));
    // This is 30 bytes, the Content-Length expected below: 10 for appId=6006, 9 each for deviceid=
    // and username=, and two ampersands.
    const std::string body = "appId=6006&deviceid=&username=";
    HttpAnswer answer;
    // One transport is used twice and both requests must be the same bytes, so nothing of the
    // first may carry over into the second.
    ASSERT_TRUE(transport.Post("/p.action", body, "application/x-www-form-urlencoded", answer));
    ASSERT_TRUE(transport.Post("/p.action", body, "application/x-www-form-urlencoded", answer));
    const std::string expected =
        "POST /p.action HTTP/1.1\r\n"
        "Accept: */*\r\n"
        "Connection: close\r\n"
        "Content-Length: 30\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n" +
        HostHeader(server) + "User-Agent: cpp-httplib/0.5\r\n\r\n" + body;
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], expected);
    EXPECT_EQ(requests[1], expected);
}

TEST_F(HttpTransportTest, ServerCertificatesThatMustBeRefused) {
    const KeyAndCert stranger = test::MakeRoot("Some Other Root");
    struct Case {
        const char* name;
        KeyAndCert cert;
        const char* host;
    };
    Case cases[] = {
        {"unknown root", test::MakeServerCert(stranger, "localhost", "DNS:localhost"), "localhost"},
        {"other host", test::MakeServerCert(*root, "other.test", "DNS:other.test"), "localhost"},
        {"expired", test::MakeServerCert(*root, "localhost", "DNS:localhost", -7200, -3600),
         "localhost"},
        {"not yet valid", test::MakeServerCert(*root, "localhost", "DNS:localhost", 3600, 7200),
         "localhost"},
        {"address not in names", test::MakeServerCert(*root, "otp.test", "DNS:localhost"),
         "127.0.0.1"},
        {"self-signed", test::MakeRoot("localhost"), "localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsRecorder server(c.cert, Answer(TlsRecorder::Reply(200, "{}")));
        HttpTransport transport(SettingsFor(server, c.host));
        HttpAnswer answer;
        EXPECT_FALSE(transport.Get(kPath, answer));
        // A false from Get could also mean a request that was sent and then got no answer, so the
        // record must be empty as well.
        EXPECT_TRUE(server.Requests().empty()) << "request bytes reached an unchecked peer";
    }
}

TEST_F(HttpTransportTest, ServerCertificatesThatNameTheHost) {
    struct Case {
        const char* name;
        KeyAndCert cert;
        const char* host;
    };
    // An IP address is matched against an IP entry, not a DNS one. The common name decides only in
    // the case without alternative names; in the others it is otp.test, which is not the host
    // asked for.
    Case cases[] = {
        {"DNS name", test::MakeServerCert(*root, "otp.test", "DNS:localhost"), "localhost"},
        {"wildcard-free second name",
         test::MakeServerCert(*root, "otp.test", "DNS:a.test,DNS:localhost"), "localhost"},
        {"common name without alternative names", test::MakeServerCert(*root, "localhost", ""),
         "localhost"},
        {"IP address", test::MakeServerCert(*root, "otp.test", "IP:127.0.0.1"), "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsRecorder server(c.cert, Answer(TlsRecorder::Reply(200, "{}")));
        HttpTransport transport(SettingsFor(server, c.host));
        HttpAnswer answer;
        EXPECT_TRUE(transport.Get(kPath, answer));
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

// Public servers send their intermediate after their own certificate; the chain must be
// built from what the server sent up to the one anchor, and is incomplete without it.
TEST_F(HttpTransportTest, ChainThroughAnIntermediateTheServerSends) {
    // The chain is leaf, intermediate, root. The three blocks use the same leaf and change only
    // what the server sends or what the client trusts.
    const KeyAndCert intermediate = test::MakeIntermediate(*root, "Loopback Issuing CA");
    const KeyAndCert leaf = test::MakeServerCert(intermediate, "localhost", "DNS:localhost");
    HttpAnswer answer;
    {
        TlsRecorder server(leaf, Answer(TlsRecorder::Reply(200, "{}")), TlsRecorder::Mode::Answer,
                           {&intermediate});
        HttpTransport transport(SettingsFor(server));
        EXPECT_TRUE(transport.Get(kPath, answer));
    }
    {
        TlsRecorder server(leaf, Answer(TlsRecorder::Reply(200, "{}")));
        HttpTransport transport(SettingsFor(server));
        EXPECT_FALSE(transport.Get(kPath, answer));
    }
    {
        // The intermediate as the configured anchor is not enough: only a root anchors.
        TlsRecorder server(leaf, Answer(TlsRecorder::Reply(200, "{}")), TlsRecorder::Mode::Answer,
                           {&intermediate});
        HttpSettings settings = SettingsFor(server);
        // OpenSSL by default wants a chain to end in a self-signed certificate; a trusted
        // intermediate ends it only if partial chains are switched on.
        settings.trustAnchorPem = intermediate.CertPem();
        HttpTransport transport(settings);
        EXPECT_FALSE(transport.Get(kPath, answer));
    }
}

// OpenSSL's default trust locations are not trust anchors of this client, even when the
// environment points them at the root that signed the server.
TEST_F(HttpTransportTest, DefaultTrustLocationsNeverCount) {
    const KeyAndCert otherRoot = test::MakeRoot("Environment Root");
    const KeyAndCert cert = test::MakeServerCert(otherRoot, "localhost", "DNS:localhost");
    test::TempDir dir;
    test::WriteFileBytes(dir.path() / "roots.pem", otherRoot.CertPem());
    test::ScopedEnv file("SSL_CERT_FILE", (dir.path() / "roots.pem").string());
    test::ScopedEnv folder("SSL_CERT_DIR", dir.path().string());
    TlsRecorder server(cert, Answer(TlsRecorder::Reply(200, "{}")));

    // The environment does work for a client that takes the library's defaults.
    httplib::SSLClient plain("localhost", server.Port());
    plain.enable_server_certificate_verification(true);
    auto plainResult = plain.Get(kPath);
    ASSERT_TRUE(plainResult) << "the environment root should satisfy a default client";

    HttpTransport transport(SettingsFor(server));
    HttpAnswer answer;
    EXPECT_FALSE(transport.Get(kPath, answer));

    // An empty anchor must mean that nothing is trusted, not that the library's defaults apply.
    HttpSettings noAnchor = SettingsFor(server);
    noAnchor.trustAnchorPem.clear();
    HttpTransport untrusting(noAnchor);
    EXPECT_FALSE(untrusting.Get(kPath, answer));
    // The one request is the plain client's; the two transports stopped before sending.
    EXPECT_EQ(server.Requests().size(), 1u);
}

// The length of 22 is passed because the data holds zero bytes, at which a C string would end. The
// request goes out without offering an encoding, and the answer is refused by its encoding header,
// whatever the case of its letters.
TEST_F(HttpTransportTest, CompressedAnswerIsNoAnswer) {
    // "{}" compressed with gzip.
    const std::string gz(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xab\xae\x05\x00\x43\xbf\xa6\xa3"
        "\x02\x00\x00\x00",
        22);
    for (const char* header : {"Content-Encoding: gzip\r\n", "Content-Encoding: GZIP\r\n"}) {
        SCOPED_TRACE(header);
        TlsRecorder server(*good, Answer(TlsRecorder::Reply(200, gz, header)));
        HttpTransport transport(SettingsFor(server));
        HttpAnswer answer;
        EXPECT_FALSE(transport.Get(kPath, answer));
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(server.Requests()[0].find("Accept-Encoding"), std::string::npos);
    }
}

TEST_F(HttpTransportTest, TheAnswersDateHeaderIsHandedOverAsSent) {
    // The value comes without the blanks around it, from a header name in any case; X-Date must
    // not pass for Date.
    const struct {
        const char* headers;
        const char* date;
    } cases[] = {
        {"Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"date:   Tue, 15 Dec 2026 23:00:00 GMT  \r\n", "Tue, 15 Dec 2026 23:00:00 GMT"},
        {"X-Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        TlsRecorder server(*good, Answer(TlsRecorder::Reply(200, "{}", c.headers)));
        HttpTransport transport(SettingsFor(server));
        HttpAnswer answer;
        // The old text shows that an answer without a Date header clears the field instead of
        // leaving the last value in it.
        answer.date = "left from before";
        ASSERT_TRUE(transport.Post(kPath, "a=1", "application/x-www-form-urlencoded", answer));
        EXPECT_EQ(answer.date, c.date);
        EXPECT_EQ(answer.body, "{}");
    }
}

TEST_F(HttpTransportTest, RedirectIsReturnedNotFollowed) {
    TlsRecorder server(*good, Answer(TlsRecorder::Reply(302, "{\"return_code\":\"0\"}",
                                                        "Location: /elsewhere\r\n")));
    HttpTransport transport(SettingsFor(server));
    HttpAnswer answer;
    ASSERT_TRUE(transport.Get(kPath, answer));
    // Get succeeds with a 302: the transport reports the status and leaves its meaning to the
    // caller. Following the Location would make a second request.
    EXPECT_EQ(answer.status, 302);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpTransportTest, SilentServerEndsWithTheReadTimeOut) {
    TlsRecorder server(*good, nullptr, TlsRecorder::Mode::NeverAnswer);
    HttpSettings settings = SettingsFor(server);
    settings.readTimeoutSec = 1;
    HttpTransport transport(settings);
    HttpAnswer answer;
    EXPECT_FALSE(transport.Get(kPath, answer));
    EXPECT_EQ(server.Requests().size(), 1u);
}

// A listening socket whose connections the kernel accepts and nobody ever answers.
class MutePeer {
public:
    // The port in addr stays 0, so the system picks a free one and getsockname reads it back after
    // the bind. accept is never called: the kernel completes connections into the queue of 4,
    // enough for the two requests the deadline test makes.
    MutePeer() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            listen(m_fd, 4) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("listen failed");
        }
        m_port = ntohs(addr.sin_port);
    }
    ~MutePeer() { close(m_fd); }
    int Port() const { return m_port; }

private:
    // Opened before the constructor body runs; if it fails, bind gets -1 and the constructor
    // throws.
    int m_fd = socket(AF_INET, SOCK_STREAM, 0);
    int m_port = 0;
};

// Whatever the server does, a request ends with no answer by its deadline, even when the
// connect and read time-outs alone would hold it for minutes.
TEST_F(HttpTransportTest, EveryStallEndsByTheDeadline) {
    // A dribbled answer of 2000 bytes keeps coming, so no single read has to wait long and only a
    // deadline over the whole request can end it.
    const std::string slowAnswer = TlsRecorder::Reply(200, std::string(2000, 'a'));
    struct Case {
        const char* name;
        TlsRecorder::Mode mode;  // Answer stands for a peer that never starts TLS
    };
    const Case cases[] = {
        {"accepts and never starts TLS", TlsRecorder::Mode::Answer},
        {"silent after the request", TlsRecorder::Mode::NeverAnswer},
        {"dribbles the answer a byte at a time", TlsRecorder::Mode::Dribble},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both peers are declared before the transport, so the one that is created stays until the
        // transport is gone.
        std::unique_ptr<MutePeer> mute;
        std::unique_ptr<TlsRecorder> server;
        HttpSettings s;
        if (c.mode == TlsRecorder::Mode::Answer) {
            mute = std::make_unique<MutePeer>();
            s.host = "localhost";
            s.port = mute->Port();
            s.trustAnchorPem = root->CertPem();
        } else {
            server = std::make_unique<TlsRecorder>(*good, Answer(slowAnswer), c.mode);
            s = SettingsFor(*server);
        }
        // 300 seconds takes these two out of play, which leaves deadlineSec to end the request
        // after 1 second.
        s.connectTimeoutSec = 300;
        s.readTimeoutSec = 300;
        s.deadlineSec = 1;
        HttpTransport transport(s);
        HttpAnswer answer;
        EXPECT_FALSE(transport.Get(kPath, answer));
        EXPECT_FALSE(transport.Post("/p.action", "a=1", "text/plain", answer));
    }
}

// The answer is refused past the cap: declared too long, endless, or just one byte over.
TEST_F(HttpTransportTest, AnswerPastTheCapIsNoAnswer) {
    constexpr std::size_t kCap = 4096;
    struct Case {
        const char* name;
        std::string raw;
        TlsRecorder::Mode mode;
        bool answered;
    };
    // 4096 bytes pass and 4097 fail, so the cap itself is still allowed. The chunk size 4000 is
    // hex for 16384, four times the cap. The Endless cases have no end to wait for, so the refusal
    // must come while the answer is still arriving.
    const Case cases[] = {
        {"exactly the cap", TlsRecorder::Reply(200, std::string(kCap, 'a')),
         TlsRecorder::Mode::Answer, true},
        {"one byte over", TlsRecorder::Reply(200, std::string(kCap + 1, 'a')),
         TlsRecorder::Mode::Answer, false},
        {"200 MB declared", "HTTP/1.1 200 OK\r\nContent-Length: 209715200\r\n\r\n{",
         TlsRecorder::Mode::Endless, false},
        {"endless without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{",
         TlsRecorder::Mode::Endless, false},
        {"endless chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4000\r\n",
         TlsRecorder::Mode::Endless, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsRecorder server(*good, Answer(c.raw), c.mode);
        HttpSettings s = SettingsFor(server);
        s.maxAnswerBytes = kCap;
        HttpTransport transport(s);
        HttpAnswer answer;
        EXPECT_EQ(transport.Get(kPath, answer), c.answered);
        if (c.answered) {
            EXPECT_EQ(answer.body.size(), kCap);
        }
    }
}

// A download: the body arrives in pieces with its progress, bounded by its own cap and
// not by the answer cap; only a 200 answer reaches the sink.
TEST_F(HttpTransportTest, StreamedGetHandsOverTheBodyWithProgress) {
    std::string body(300 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        // i * 7 alone repeats after 256 bytes; i / 251 shifts it, so byte 0 is 0 while byte 256 is
        // 1792 + 1, whose low byte is 1. Neighbouring blocks of 256 bytes differ, and a swapped
        // one would show.
        body[i] = static_cast<char>(i * 7 + i / 251);
    }
    std::string received;
    std::uint64_t lastReceived = 0;
    std::int64_t lastTotal = 0;
    int progressCalls = 0;
    HttpStreamedGet get;
    get.onBody = [&received](const char* data, std::size_t size) {
        received.append(data, size);
        return true;
    };
    get.onProgress = [&](std::uint64_t done, std::int64_t total) {
        // Each call must report more than the last. lastReceived is not reset between the blocks
        // below, so after the first full download a further call could not exceed it: the later
        // runs must report no progress.
        EXPECT_GT(done, lastReceived);
        lastReceived = done;
        lastTotal = total;
        ++progressCalls;
    };
    get.maxBodyBytes = body.size();
    {
        TlsRecorder server(*good, Answer(TlsRecorder::Reply(200, body)));
        HttpSettings s = SettingsFor(server);
        // The answer cap of 1024 is far below the 307200 bytes of the body. The download must go
        // by maxBodyBytes, which equals the body size and so still lets it through.
        s.maxAnswerBytes = 1024;
        HttpTransport transport(s);
        int status = 0;
        ASSERT_EQ(transport.GetStreamed(kPath, get, status), HttpStreamResult::kAnswered);
        EXPECT_EQ(status, 200);
        EXPECT_TRUE(received == body);
        EXPECT_EQ(lastReceived, body.size());
        EXPECT_EQ(lastTotal, static_cast<std::int64_t>(body.size()));
        EXPECT_GT(progressCalls, 1);
    }
    {
        TlsRecorder server(*good, Answer(TlsRecorder::Reply(200, body)));
        HttpTransport transport(SettingsFor(server));
        // One byte short, 307199, and the declared length already passes it.
        get.maxBodyBytes = body.size() - 1;
        int status = 0;
        EXPECT_EQ(transport.GetStreamed(kPath, get, status), HttpStreamResult::kTooLarge);
    }
    {
        TlsRecorder server(*good, Answer(TlsRecorder::Reply(404, "not here")));
        HttpTransport transport(SettingsFor(server));
        received.clear();
        int status = 0;
        EXPECT_EQ(transport.GetStreamed(kPath, get, status), HttpStreamResult::kRefused);
        // The status is set although the answer is refused, so the caller can tell a 404 from a
        // sink that stopped.
        EXPECT_EQ(status, 404);
        EXPECT_TRUE(received.empty());
    }
    {
        TlsRecorder server(*good, Answer(TlsRecorder::Reply(200, body)));
        HttpTransport transport(SettingsFor(server));
        HttpStreamedGet abandon = get;
        // get still holds the lowered cap of the second block; without this line the result would
        // be kTooLarge and the sink's refusal would go untested.
        abandon.maxBodyBytes = body.size();
        abandon.onBody = [](const char*, std::size_t) { return false; };
        int status = 0;
        EXPECT_EQ(transport.GetStreamed(kPath, abandon, status), HttpStreamResult::kRefused);
    }
}

}  // namespace
}  // namespace zotp
