/*
 * Carries requests and answers over one TLS socket, turning OpenSSL's requests to wait into
 * bounded polls. BeginRequest sets a deadline and a byte allowance and raises m_sending; while
 * that flag is up, read spends the allowance and Wait stops at the deadline, and the first write
 * takes it down. BeginRequest therefore comes before Handshake and again before each further
 * request.
 */
#include "TlsConnectionStream.h"

#include <netdb.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zotp::devserver {

namespace {

void AddressAndPort(const sockaddr_storage& address, socklen_t size, std::string& ip, int& port) {
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), size, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

}  // namespace

TlsConnectionStream::TlsConnectionStream(int fd, SSL* ssl, std::atomic<bool>& sending,
                                         Timeouts timeouts)
    : m_fd(fd), m_ssl(ssl), m_sending(sending), m_timeouts(timeouts) {}

void TlsConnectionStream::BeginRequest(std::chrono::milliseconds time, std::size_t maxBytes) {
    m_deadline = Clock::now() + time;
    m_bytesLeft = maxBytes;
    m_sending = true;
}

bool TlsConnectionStream::Handshake() {
    return Retry([this] { return SSL_accept(m_ssl); }, m_timeouts.read) == 1;
}

bool TlsConnectionStream::WaitForRequest(std::chrono::milliseconds idle) {
    // Bytes already decrypted inside OpenSSL no longer show on the socket, so poll alone could
    // wait for data that is in hand.
    return SSL_pending(m_ssl) > 0 || Wait(POLLIN, idle);
}

bool TlsConnectionStream::Wait(short events, std::chrono::milliseconds limit) const {
    Clock::time_point until = Clock::now() + limit;
    // With a limit of 5 s and 2 s left for the request, the wait ends after 2 s. An interrupted
    // poll goes round again with the time still left.
    if (m_sending)
        until = std::min(until, m_deadline);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd wait{m_fd, events, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

template <typename Call>
int TlsConnectionStream::Retry(Call call, std::chrono::milliseconds limit) const {
    for (;;) {
        // SSL_get_error also looks at the thread's error queue, so an old entry would distort the
        // verdict on this call.
        ERR_clear_error();
        const int result = call();
        if (result > 0)
            return result;
        // The wait follows what OpenSSL asks for, not the kind of call, since a read may need to
        // write first. A result of 0 means the peer closed the TLS session in order.
        switch (SSL_get_error(m_ssl, result)) {
            case SSL_ERROR_WANT_READ:
                if (!Wait(POLLIN, limit))
                    return -1;
                break;
            case SSL_ERROR_WANT_WRITE:
                if (!Wait(POLLOUT, limit))
                    return -1;
                break;
            case SSL_ERROR_ZERO_RETURN:
                return 0;
            default:
                return -1;
        }
    }
}

bool TlsConnectionStream::is_readable() const {
    return SSL_pending(m_ssl) > 0 || Wait(POLLIN, m_timeouts.read);
}

bool TlsConnectionStream::is_writable() const {
    return Wait(POLLOUT, m_timeouts.write);
}

ssize_t TlsConnectionStream::read(char* ptr, size_t size) {
    if (m_sending) {
        // Checked before reading, since data that is already there never reaches Wait. With 100
        // bytes left, a read of 4096 is cut to 100.
        if (m_bytesLeft == 0 || Clock::now() >= m_deadline)
            return -1;
        size = std::min(size, m_bytesLeft);
    }
    const int count = static_cast<int>(std::min<size_t>(size, INT_MAX));
    const int n = Retry([&] { return SSL_read(m_ssl, ptr, count); }, m_timeouts.read);
    if (n > 0 && m_sending)
        m_bytesLeft -= static_cast<std::size_t>(n);
    return n;
}

ssize_t TlsConnectionStream::write(const char* ptr, size_t size) {
    // The answer begins: the request has been read.
    m_sending = false;
    // A size above INT_MAX is sent in part, and the return value tells the caller how much went
    // out.
    const int count = static_cast<int>(std::min<size_t>(size, INT_MAX));
    return Retry([&] { return SSL_write(m_ssl, ptr, count); }, m_timeouts.write);
}

void TlsConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        AddressAndPort(address, size, ip, port);
}

void TlsConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        AddressAndPort(address, size, ip, port);
}

socket_t TlsConnectionStream::socket() const {
    return m_fd;
}

}  // namespace zotp::devserver
