// One TLS connection of the development server as the server library's stream, with a
// time and byte budget for each request: the library reads a request line and headers a
// byte at a time and waits only for each read, so without it a client sending a byte every
// few seconds would hold a worker for as long as it liked.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace zotp::devserver {

class TlsConnectionStream : public httplib::Stream {
public:
    struct Timeouts {
        std::chrono::milliseconds read;   // for each read
        std::chrono::milliseconds write;  // for each write
    };

    // sending is set while a request is being read, for the connection's registry.
    TlsConnectionStream(int fd, SSL* ssl, std::atomic<bool>& sending, Timeouts timeouts);

    // Starts a request: it must arrive within time and maxBytes, until the answer begins.
    void BeginRequest(std::chrono::milliseconds time, std::size_t maxBytes);
    // The TLS handshake, within the first request's time.
    bool Handshake();
    // Waits at most idle (and within the request's time) for a next request to begin.
    bool WaitForRequest(std::chrono::milliseconds idle);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override;

private:
    using Clock = std::chrono::steady_clock;

    // Waits for events on the socket for at most limit, and within the request's time
    // while one is being read.
    bool Wait(short events, std::chrono::milliseconds limit) const;
    // Repeats an OpenSSL call while it only waits for the socket; its result otherwise.
    template <typename Call>
    int Retry(Call call, std::chrono::milliseconds limit) const;

    int m_fd;
    SSL* m_ssl;
    std::atomic<bool>& m_sending;
    Timeouts m_timeouts;
    Clock::time_point m_deadline;
    std::size_t m_bytesLeft = 0;
};

}  // namespace zotp::devserver
