// The Date header of an HTTP answer, read as UTC seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zotp {

// Reads an HTTP-date: the fixed form "Sun, 06 Nov 1994 08:49:37 GMT" that servers send,
// and the older asctime form "Sun Nov  6 08:49:37 1994" that recipients still accept.
// Anything else (an empty or garbled text, a day that does not exist, a weekday that does
// not match the date) is nullopt: a date that cannot be trusted says nothing.
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

}  // namespace zotp
