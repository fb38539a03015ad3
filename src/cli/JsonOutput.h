// JSON text for the companion's --json output, written without a JSON library so the
// small code front stays small.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zotp::cli {

// `text` as a JSON string literal, quotes included: quotes, backslashes and control
// characters (C0, DEL and C1, which a terminal may act on) are escaped, and a byte that is not part
// of valid UTF-8 becomes U+FFFD, so the result is always valid JSON in UTF-8.
std::string JsonString(std::string_view text);

// The length of the valid UTF-8 sequence at `at` (1 to 4), or 0 for a byte that does not
// start one (overlong forms, surrogates and values past U+10FFFF are not valid).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The code point of a control character (C0, DEL, or C1 from U+0080 to U+009F) spelt by
// one whole UTF-8 sequence; nothing for any other character.
std::optional<unsigned> ControlCodePoint(std::string_view sequence);

}  // namespace zotp::cli
