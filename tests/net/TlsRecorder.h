// A loopback TLS server for request tests: it records the exact bytes of each request
// and answers with whatever the test scripted. One connection per request.
#pragma once

#include <openssl/ssl.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestPki.h"

namespace zotp::test {

class TlsRecorder {
public:
    // Given the raw request, returns the raw answer bytes to send.
    using Responder = std::function<std::string(const std::string& request)>;
    enum class Mode { Answer, NeverAnswer };

    // chain: further certificates the server sends after its own (intermediates).
    TlsRecorder(const KeyAndCert& serverCert, Responder responder, Mode mode = Mode::Answer,
                const std::vector<const KeyAndCert*>& chain = {});
    ~TlsRecorder();
    TlsRecorder(const TlsRecorder&) = delete;
    TlsRecorder& operator=(const TlsRecorder&) = delete;

    int Port() const { return m_port; }
    std::vector<std::string> Requests() const;
    int HandshakesFailed() const;

    // An HTTP/1.1 answer with the given status, extra header lines and body.
    static std::string Reply(int status, const std::string& body,
                             const std::string& extraHeaders = "");

private:
    void Serve();
    void Handle(int fd);
    bool ReadRequest(SSL* ssl, std::string& request);
    bool WaitReadable(int fd) const;

    SSL_CTX* m_ctx = nullptr;
    Responder m_responder;
    Mode m_mode;
    int m_listen = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_port = 0;
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    int m_failedHandshakes = 0;
    std::thread m_thread;
};

}  // namespace zotp::test
