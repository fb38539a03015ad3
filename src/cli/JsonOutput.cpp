/*
 * Writes text as JSON string literals by walking it one UTF-8 sequence at a time. The sequence
 * check and the control-character test are separate functions because the terminal escaping uses
 * them too, so both outputs agree on what is valid and what is a control.
 */
#include "cli/JsonOutput.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace zotp::cli {

// Needs at < text.size(), as the first byte is read unchecked. The lead byte gives the length and
// the top bits, and each continuation byte adds six more: E2 82 AC goes 0x2, 0x82, 0x20AC and
// returns 3.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) {
            return 0;
        }
        value = (value << 6) | (byte(at + i) & 0x3Fu);
    }
    // Two-byte forms need no overlong test, since leads start at C2 and so give at least 0x80. E0
    // 80 80 decodes to 0 and is refused here; F4 90 80 80 gives 0x110000, past the limit.
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    return overlong || surrogate || value > 0x10FFFF ? 0 : length;
}

std::optional<unsigned> ControlCodePoint(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    if (sequence.size() == 1 && (byte(0) < 0x20 || byte(0) == 0x7F)) {
        return byte(0);
    }
    if (sequence.size() == 2 && byte(0) == 0xC2 && byte(1) <= 0x9F) {
        // After a C2 lead the second byte equals the code point: C2 85 is U+0085.
        return byte(1);  // U+0080 to U+009F
    }
    return std::nullopt;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\\ufffd";
            // Moving on by one byte lets valid text after a broken sequence survive: E2 82 41
            // gives two replacements, then "A".
            ++i;
            continue;
        }
        const std::string_view sequence = text.substr(i, length);
        i += length;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (const auto control = ControlCodePoint(sequence)) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", *control);
            out += escaped;
        } else {
            out.append(sequence);
        }
    }
    out += '"';
    return out;
}

}  // namespace zotp::cli
