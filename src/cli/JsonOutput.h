// JSON text for the companion's --json output, written without a JSON library so the
// small code front stays small.
#pragma once

#include <string>
#include <string_view>

namespace zotp::cli {

// `text` as a JSON string literal, quotes included: quotes, backslashes and control
// characters are escaped, and a byte that is not part of valid UTF-8 becomes U+FFFD, so
// the result is always valid JSON in UTF-8.
std::string JsonString(std::string_view text);

}  // namespace zotp::cli
