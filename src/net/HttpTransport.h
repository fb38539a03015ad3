// One HTTPS request per connection to the OTP server, verified against exactly one trust
// anchor. Every request has one deadline for all of it (connect, handshake, sending, the
// answer), and its answer is refused past a size cap. TLS is set up on the first request,
// on the thread that makes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zotp {

struct HttpSettings {
    // Far beyond any answer of the OTP server; a larger one is refused.
    static constexpr std::size_t kDefaultMaxAnswerBytes = 256 * 1024;

    std::string host;
    int port = 443;
    std::string trustAnchorPem;   // the first certificate in it is the only one trusted
    int connectTimeoutSec = 300;  // connection and handshake
    int readTimeoutSec = 15;      // longest silence of the server while it answers
    int deadlineSec = 60;         // the whole request, whatever the server does
    std::size_t maxAnswerBytes = kDefaultMaxAnswerBytes;
};

struct HttpAnswer {
    int status = 0;
    std::string body;
    std::string date;  // the Date header as sent, empty when there was none
};

class HttpAnswerReader;

// A request whose answer body is handed over as it arrives (a download).
struct HttpStreamedGet {
    // Further request header lines, sent after the fixed ones.
    std::vector<std::pair<std::string, std::string>> headers;
    // Sees the status and header lines before any body byte; false abandons the request.
    // Without it, only the body of a 200 answer is read.
    std::function<bool(const HttpAnswerReader& head)> onHead;
    // Each piece of the body; false abandons the request.
    std::function<bool(const char* data, std::size_t size)> onBody;
    // Body bytes received so far and the length the server declared (-1: none declared).
    std::function<void(std::uint64_t received, std::int64_t total)> onProgress;
    std::uint64_t maxBodyBytes = 0;  // a longer body is refused
    int deadlineSec = 0;             // 0: the transport's deadline
};

enum class HttpStreamResult {
    kAnswered,  // the whole answer was read
    kNoAnswer,  // connection, TLS, certificate, deadline, silence or a malformed answer
    kTooLarge,  // the body passed maxBodyBytes (declared or received)
    kRefused,   // onHead or onBody said no
};

class HttpTransport {
public:
    explicit HttpTransport(const HttpSettings& settings);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Each returns false when there is no answer (connection, TLS, certificate, deadline,
    // silence, an answer past the cap or a compressed one); otherwise the status and body,
    // whatever the status. Several threads may send through one transport at once.
    bool Get(const std::string& path, HttpAnswer& answer);
    bool Post(const std::string& path, const std::string& body, const std::string& contentType,
              HttpAnswer& answer);
    // A GET whose body goes to request.onBody; status is set once the answer's head is read.
    HttpStreamResult GetStreamed(const std::string& path, const HttpStreamedGet& request,
                                 int& status);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zotp
