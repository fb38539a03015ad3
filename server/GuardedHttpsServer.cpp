#include "GuardedHttpsServer.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "TlsConnectionStream.h"

namespace zotp::devserver {

namespace {

// SIGPIPE blocked on this thread while it serves a connection: a write to a client that
// has gone, or to a connection shut down by the registry, fails with EPIPE instead of
// ending the process. A signal left pending is taken before the mask is restored.
class QuietBrokenPipes {
public:
    QuietBrokenPipes() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_saved);
    }
    ~QuietBrokenPipes() {
        const timespec now{0, 0};
        while (sigtimedwait(&m_pipe, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }
    QuietBrokenPipes(const QuietBrokenPipes&) = delete;
    QuietBrokenPipes& operator=(const QuietBrokenPipes&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_saved;
};

std::chrono::milliseconds Milliseconds(time_t seconds, time_t microseconds) {
    return std::chrono::milliseconds(seconds * 1000 + microseconds / 1000);
}

// Whether the connection may carry another request after this one (see KeepsConnection);
// when it may not, the answer says so.
bool KeepAfter(httplib::Request& req) {
    const bool keep = KeepsConnection(
        req.method, req.has_header("Transfer-Encoding"), req.has_header("Content-Encoding"),
        req.has_header("Content-Length"), req.get_header_value("Content-Length"), kMaxRequestBody);
    if (!keep) {
        req.headers.erase("Connection");
        req.headers.emplace("Connection", "close");
    }
    return keep;
}

}  // namespace

GuardedHttpsServer::GuardedHttpsServer(const char* certPath, const char* keyPath,
                                       ConnectionLimits limits)
    : httplib::SSLServer(certPath, keyPath), m_limits(limits), m_clients(limits) {}

void GuardedHttpsServer::CloseConnections() {
    m_clients.CloseAll();
}

bool GuardedHttpsServer::process_and_close_socket(socket_t sock) {
    QuietBrokenPipes quiet;
    ClientRegistry::Connection connection;
    connection.fd = sock;
    connection.client = ClientRegistry::ClientOf(sock);
    bool served = false;
    if (svr_sock_ != INVALID_SOCKET && m_clients.Admit(connection)) {
        served = Serve(connection);
        m_clients.Remove(connection);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return served;
}

bool GuardedHttpsServer::Serve(ClientRegistry::Connection& connection) {
    SSL* ssl = SSL_new(ssl_context());
    if (ssl == nullptr || SSL_set_fd(ssl, connection.fd) != 1 ||
        ::fcntl(connection.fd, F_SETFL, ::fcntl(connection.fd, F_GETFL) | O_NONBLOCK) != 0) {
        SSL_free(ssl);
        return false;
    }
    TlsConnectionStream stream(connection.fd, ssl, connection.sending,
                               {Milliseconds(read_timeout_sec_, read_timeout_usec_),
                                Milliseconds(write_timeout_sec_, write_timeout_usec_)});
    stream.BeginRequest(m_limits.requestTime, m_limits.maxRequestBytes);
    bool ok = stream.Handshake();
    for (std::size_t left = keep_alive_max_count_; ok && left > 0; --left) {
        if (left != keep_alive_max_count_) {
            stream.BeginRequest(m_limits.requestTime, m_limits.maxRequestBytes);
            if (!stream.WaitForRequest(std::chrono::seconds(keep_alive_timeout_sec_)))
                break;
        }
        if (svr_sock_ == INVALID_SOCKET)
            break;
        bool closed = false;
        bool parsed = false;
        bool keep = false;
        ok = process_request(stream, left == 1, closed, [&](httplib::Request& req) {
            req.ssl = ssl;
            parsed = true;
            keep = KeepAfter(req);
        });
        // A request that could not be read (too slow, too long, malformed) was answered,
        // if at all, without a way to find where the next one starts.
        if (closed || !parsed || !keep)
            break;
    }
    if (ok)
        SSL_shutdown(ssl);
    SSL_free(ssl);
    return ok;
}

}  // namespace zotp::devserver
