// A loopback TLS server for request tests: it records the exact bytes of each request
// and answers with whatever the test scripted. One connection per request; connections
// are served one after the other, or each on its own thread when asked.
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
    // Answer: the scripted bytes at once. NeverAnswer: silence until the test ends.
    // Dribble: the scripted bytes one at a time, a tenth of a second apart. Endless: the
    // scripted bytes, then filler for as long as the client reads.
    enum class Mode { Answer, NeverAnswer, Dribble, Endless };
    enum class Threads { One, PerConnection };

    // chain: further certificates the server sends after its own (intermediates).
    TlsRecorder(const KeyAndCert& serverCert, Responder responder, Mode mode = Mode::Answer,
                const std::vector<const KeyAndCert*>& chain = {}, Threads threads = Threads::One);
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
    bool WaitReadable(int fd, int timeoutMs = -1) const;
    bool Stopping() const;
    void Send(SSL* ssl, const std::string& answer);

    SSL_CTX* m_ctx = nullptr;
    Responder m_responder;
    Mode m_mode;
    Threads m_threads;
    int m_listen = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_port = 0;
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    int m_failedHandshakes = 0;
    std::thread m_thread;
    std::vector<std::thread> m_handlers;  // PerConnection only; used by the serving thread
};

}  // namespace zotp::test
