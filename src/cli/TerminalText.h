// Text from outside (the server's answers) made safe to print on a terminal: a server
// must not be able to retitle, clear or reprogram the user's terminal through the
// companion's output.
#pragma once

#include <string>
#include <string_view>

namespace zotp::cli {

// `text` with every control character shown escaped: C0 controls and DEL as \n, \r, \t or
// \xNN, C1 controls (U+0080 to U+009F) as \u00NN, bytes that are not part of valid UTF-8
// as \xNN, and the backslash itself as \\. Printable text, also beyond ASCII, is kept.
std::string EscapeForTerminal(std::string_view text);

}  // namespace zotp::cli
