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

}  // namespace zotp::devserver
