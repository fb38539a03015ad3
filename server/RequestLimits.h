// What a client may send the development server, as plain decisions the server applies
// before and while it reads a request.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace zotp::devserver {

// The largest request body read, counted as it arrives, whatever its framing.
inline constexpr std::size_t kMaxRequestBody = 64 * 1024;

// The HTTP status that refuses a request before any of its body is read, or 0 to read it.
// Any content coding is refused (415): the server library would decode a compressed body
// whole before a handler could count it. A declared length above maxBody is refused (413),
// and so is one that is not a plain decimal number (400), as its framing is unclear.
int BodyRefusalStatus(bool hasContentEncoding, bool hasContentLength,
                      const std::string& contentLength, std::size_t maxBody);

// Whether a connection may carry another request after this one: only when the server
// read this request's body whole, or it had none. A refused, chunked or unframed body is
// left unread (or read up to the end of the connection), so the connection closes.
bool KeepsConnection(const std::string& method, bool hasTransferEncoding, bool hasContentEncoding,
                     bool hasContentLength, const std::string& contentLength, std::size_t maxBody);

// What one client may hold of the server. Its workers are few, and each connection holds
// one while it is open, however slowly its client sends.
struct ConnectionLimits {
    // The time a connection has for its TLS handshake and for each request (line, headers
    // and body) until the answer begins; then the server closes it.
    std::chrono::milliseconds requestTime{10000};
    // The bytes read per request, headers and body with their framing; a line the server
    // library would otherwise collect without end stops here.
    std::size_t maxRequestBytes = 256 * 1024;
    // Connections one client may have open at once; more are closed at once.
    std::size_t connectionsPerClient = 16;
    // Of those, the ones still sending their request: a newer one displaces the oldest, so
    // a client's stalled requests cannot keep out its next one, nor anyone else's.
    std::size_t sendingPerClient = 8;
};

enum class Admission { Admit, AdmitDisplacingOldestSender, Refuse };

// What becomes of a client's new connection, given how many it has open and how many of
// those are still sending their request: it displaces the oldest of those when the client
// has too many of them or too many connections, and is refused when the client has too
// many connections and all are being answered.
Admission DecideAdmission(std::size_t open, std::size_t sending, const ConnectionLimits& limits);

}  // namespace zotp::devserver
