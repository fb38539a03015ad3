// One HTTPS request per connection to the OTP server, verified against exactly one trust
// anchor. Keeps the library's own defaults (system trust store, compression, keep-alive)
// out of the conversation.
#pragma once

#include <memory>
#include <string>

namespace zotp {

struct HttpSettings {
    std::string host;
    int port = 443;
    std::string trustAnchorPem;  // the first certificate in it is the only one trusted
    int connectTimeoutSec = 300;
    int readTimeoutSec = 15;
};

struct HttpAnswer {
    int status = 0;
    std::string body;
};

class HttpTransport {
public:
    explicit HttpTransport(const HttpSettings& settings);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Each returns false when there is no answer (connection, TLS, certificate, time-out,
    // or a compressed answer); otherwise the status and body, whatever the status.
    bool Get(const std::string& path, HttpAnswer& answer);
    bool Post(const std::string& path, const std::string& body, const std::string& contentType,
              HttpAnswer& answer);

private:
    struct Impl;
    bool Send(const std::string& method, const std::string& path, const std::string& body,
              const std::string& contentType, HttpAnswer& answer);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zotp
