/*
 * Accepts TLS connections on a loopback port and takes each through handshake, reading, recording
 * and the scripted answer. The constructor prepares context, socket and stop pipe before it starts
 * the serving thread. Waits for the network also watch the stop pipe, whose single byte is never
 * read, so it stays readable and wakes every waiting thread. The request list and the failure
 * count are shared with the test's thread under one mutex.
 */
#include "TlsRecorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zotp::test {

TlsRecorder::TlsRecorder(const KeyAndCert& serverCert, Responder responder, Mode mode,
                         const std::vector<const KeyAndCert*>& chain, Threads threads)
    : m_responder(std::move(responder)), m_mode(mode), m_threads(threads) {
    m_ctx = SSL_CTX_new(TLS_server_method());
    if (m_ctx == nullptr || SSL_CTX_use_certificate(m_ctx, serverCert.cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(m_ctx, serverCert.key.get()) != 1) {
        throw std::runtime_error("server context failed");
    }
    for (const KeyAndCert* extra : chain) {
        // Takes its own reference, so the caller's certificate keeps its owner.
        SSL_CTX_add1_chain_cert(m_ctx, extra->cert.get());
    }
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays zero, so the system picks a free one; getsockname then tells which.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        listen(m_listen, 8) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        pipe(m_stopPipe) != 0) {
        throw std::runtime_error("listen failed");
    }
    m_port = ntohs(addr.sin_port);
    // Started last, since Serve uses the context, the listening socket and the pipe at once.
    m_thread = std::thread([this] { Serve(); });
}

TlsRecorder::~TlsRecorder() {
    (void)!write(m_stopPipe[1], "x", 1);
    // Joining comes before closing and freeing, because the serving thread and its handlers still
    // use these.
    m_thread.join();
    close(m_listen);
    close(m_stopPipe[0]);
    close(m_stopPipe[1]);
    SSL_CTX_free(m_ctx);
}

std::vector<std::string> TlsRecorder::Requests() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
}

int TlsRecorder::HandshakesFailed() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_failedHandshakes;
}

// Each line in extraHeaders must bring its own "\r\n". A body of "ok" gives Content-Length: 2.
std::string TlsRecorder::Reply(int status, const std::string& body,
                               const std::string& extraHeaders) {
    return "HTTP/1.1 " + std::to_string(status) +
           " Status\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders +
           "Connection: close\r\n\r\n" + body;
}

// True when fd has data (or the time is up); false once the test ends the server.
bool TlsRecorder::WaitReadable(int fd, int timeoutMs) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    // A poll that fails, for instance interrupted by a signal, starts again with the full timeout.
    // A timeout of -1 waits without limit.
    while (poll(fds, 2, timeoutMs) < 0) {
    }
    // The stop byte wins even when fd has data too.
    return (fds[1].revents & POLLIN) == 0;
}

bool TlsRecorder::Stopping() const {
    return !WaitReadable(m_stopPipe[0], 0);
}

void TlsRecorder::Serve() {
    while (WaitReadable(m_listen)) {
        const int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0) {
            continue;
        }
        // With one thread, the next client waits until Handle returns.
        if (m_threads == Threads::PerConnection) {
            m_handlers.emplace_back([this, fd] {
                Handle(fd);
                close(fd);
            });
        } else {
            Handle(fd);
            close(fd);
        }
    }
    // Handlers are joined here, so the destructor's join of the serving thread covers them as
    // well.
    for (std::thread& handler : m_handlers) {
        handler.join();
    }
}

void TlsRecorder::Send(SSL* ssl, const std::string& answer) {
    if (m_mode == Mode::Dribble) {
        for (char c : answer) {
            // Waiting on the stop pipe gives the 100 ms pause, yet ends it early when the test
            // finishes.
            if (SSL_write(ssl, &c, 1) != 1 || !WaitReadable(m_stopPipe[0], 100)) {
                return;
            }
        }
        return;
    }
    if (SSL_write(ssl, answer.data(), static_cast<int>(answer.size())) <= 0) {
        return;
    }
    if (m_mode == Mode::Endless) {
        const std::string filler(16 * 1024, 'x');
        while (!Stopping() && SSL_write(ssl, filler.data(), static_cast<int>(filler.size())) > 0) {
        }
        return;
    }
    // Only Answer mode gets here and sends the TLS close notice; the other modes end without one.
    SSL_shutdown(ssl);
}

// Collects bytes until headers and body are complete. With the blank line found at 80 and a
// Content-Length of 5, it needs 80 + 4 + 5 = 89 bytes. The header name is matched in exactly this
// case, and without it the body counts as empty.
bool TlsRecorder::ReadRequest(SSL* ssl, std::string& request) {
    const int fd = SSL_get_fd(ssl);
    char buffer[4096];
    for (;;) {
        const auto headerEnd = request.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            std::size_t length = 0;
            const auto at = request.find("Content-Length: ");
            if (at != std::string::npos && at < headerEnd) {
                length = std::stoul(request.substr(at + 16));
            }
            if (request.size() >= headerEnd + 4 + length) {
                return true;
            }
        }
        // Bytes already decrypted inside SSL are invisible to poll, so waiting on the socket for
        // them could hang.
        if (SSL_pending(ssl) == 0 && !WaitReadable(fd)) {
            return false;
        }
        const int n = SSL_read(ssl, buffer, sizeof(buffer));
        if (n <= 0) {
            return false;
        }
        request.append(buffer, static_cast<std::size_t>(n));
    }
}

void TlsRecorder::Handle(int fd) {
    SSL* ssl = SSL_new(m_ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_failedHandshakes;
        SSL_free(ssl);
        return;
    }
    std::string request;
    if (ReadRequest(ssl, request)) {
        {
            // Recorded before answering, so a client that has its answer finds the request in the
            // list. The lock ends with this block, so Requests() isn't held up by the responder or
            // a long wait.
            std::lock_guard<std::mutex> hold(m_lock);
            m_requests.push_back(request);
        }
        if (m_mode == Mode::NeverAnswer) {
            WaitReadable(m_stopPipe[0]);
        } else {
            Send(ssl, m_responder(request));
        }
    }
    // SSL_set_fd leaves the socket with its caller, so Serve closes fd after this.
    SSL_free(ssl);
}

}  // namespace zotp::test
