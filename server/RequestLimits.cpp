#include "RequestLimits.h"

#include <charconv>
#include <cstdint>

namespace zotp::devserver {

int BodyRefusalStatus(bool hasContentEncoding, bool hasContentLength,
                      const std::string& contentLength, std::size_t maxBody) {
    if (hasContentEncoding)
        return 415;
    if (!hasContentLength)
        return 0;
    if (contentLength.empty() || contentLength.find_first_not_of("0123456789") != std::string::npos)
        return 400;
    std::uint64_t length = 0;
    const char* end = contentLength.data() + contentLength.size();
    const auto [ptr, ec] = std::from_chars(contentLength.data(), end, length);
    if (ec == std::errc::result_out_of_range)
        return 413;
    if (ec != std::errc() || ptr != end)
        return 400;
    return length > maxBody ? 413 : 0;
}

bool KeepsConnection(const std::string& method, bool hasTransferEncoding, bool hasContentEncoding,
                     bool hasContentLength, const std::string& contentLength, std::size_t maxBody) {
    if (hasTransferEncoding ||
        BodyRefusalStatus(hasContentEncoding, hasContentLength, contentLength, maxBody) != 0) {
        return false;
    }
    // The server library reads a body for these methods only, up to the end of the
    // connection when no length is given; for the others a body is never read.
    const bool readsBody = method == "POST" || method == "PUT" || method == "PATCH" ||
                           method == "DELETE" || method == "PRI";
    if (readsBody)
        return hasContentLength;
    return !hasContentLength || contentLength.find_first_not_of('0') == std::string::npos;
}

Admission DecideAdmission(std::size_t open, std::size_t sending, const ConnectionLimits& limits) {
    // A connection still sending its request is worth less than a new one: the new one may
    // be the client's next request, and a stalled one only holds a worker.
    const bool full = open >= limits.connectionsPerClient;
    if (sending > 0 && (sending >= limits.sendingPerClient || full))
        return Admission::AdmitDisplacingOldestSender;
    if (full)
        return Admission::Refuse;
    return Admission::Admit;
}

}  // namespace zotp::devserver
