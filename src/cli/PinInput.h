// Reads the PIN and other secret lines from standard input for the command-line companion:
// one line, without echo when standard input is a terminal. The PIN never comes from the
// command line, where other users could see it.
#pragma once

#include <cstddef>
#include <string>

namespace zotp::cli {

// The longest secret line taken, in bytes. The dialogs take PINs of up to 30 characters
// and passwords of up to 128 (at most 3 bytes each in UTF-8); the rest is margin.
inline constexpr std::size_t kMaxSecretLineBytes = 1024;

enum class SecretLine {
    kRead,     // a line (it may be empty)
    kEnd,      // end of input before any character
    kTooLong,  // more than kMaxSecretLineBytes before the line break; nothing is kept
};

// The next line of standard input without its line break ("\n" or "\r\n"), read without
// echo when standard input is a terminal (the prompt then goes to standard error). At most
// kMaxSecretLineBytes and its line break are read; the rest of the input stays unread. The
// caller wipes the line.
SecretLine ReadSecretLine(const char* prompt, std::string& line);

// ReadSecretLine for a value the command cannot do without: false, with the reason on
// standard error ("no WHAT on standard input", or that the line is too long), when there
// is no line or an empty one.
bool ReadRequiredSecret(const char* prompt, const char* what, std::string& line);

// ReadRequiredSecret of the PIN, with the prompt "PIN: ".
bool ReadPinLine(std::string& pin);

}  // namespace zotp::cli
