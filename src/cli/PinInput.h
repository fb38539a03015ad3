// Reads the PIN from standard input for the command-line companion: the first line,
// without echo when standard input is a terminal. The PIN never comes from the command
// line, where other users could see it.
#pragma once

#include <string>

namespace zotp::cli {

// The next line of standard input without its line break ("\n" or "\r\n"), read
// without echo when standard input is a terminal (the prompt then goes to standard
// error). False at end of input before any character. The caller wipes the line.
bool ReadSecretLine(const char* prompt, std::string& line);

// The first line of standard input without its line break ("\n" or "\r\n"). False at
// end of input before any character. The caller wipes the PIN after use.
bool ReadPinLine(std::string& pin);

}  // namespace zotp::cli
