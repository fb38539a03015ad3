// What a client may send the development server, as plain decisions the server applies
// before and while it reads a request.
#pragma once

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

}  // namespace zotp::devserver
