/*
 * Makes text printable on a terminal as a single line, with control characters and invalid bytes
 * spelt out as visible escapes and other valid UTF-8 copied unchanged.
 */
#include "cli/TerminalText.h"

#include <cstdio>

#include "cli/JsonOutput.h"

namespace zotp::cli {
namespace {

void AppendEscaped(std::string& out, const char* format, unsigned value) {
    char escaped[8];
    std::snprintf(escaped, sizeof(escaped), format, value);
    out += escaped;
}

}  // namespace

std::string EscapeForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            AppendEscaped(out, "\\x%02x", c);
            ++i;
            continue;
        }
        const std::string_view sequence = text.substr(i, length);
        i += length;
        const auto control = ControlCodePoint(sequence);
        // Doubling the backslash keeps the output unambiguous: a typed \x1b comes out as \\x1b,
        // while a real escape byte gives \x1b.
        if (c == '\\') {
            out += "\\\\";
        } else if (!control) {
            out.append(sequence);
        } else if (*control == '\n') {
            out += "\\n";
        } else if (*control == '\r') {
            out += "\\r";
        } else if (*control == '\t') {
            out += "\\t";
        } else {
            AppendEscaped(out, *control < 0x80 ? "\\x%02x" : "\\u%04x", *control);
        }
    }
    return out;
}

}  // namespace zotp::cli
