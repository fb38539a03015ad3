// Reading a file that only root may have written: the system settings file and the
// PEM files it names. Every folder from / down and the file itself are opened one by one
// without following links and checked on the opened object, so what is checked is what
// is read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace zotp {

enum class RootFileState {
    Absent,  // the file or one of its folders does not exist
    Used,    // read: every check passed
    Unsafe,  // exists but fails a check; nothing of it is read
};

struct RootFileFacts {
    RootFileState state = RootFileState::Absent;
    std::string why;  // for Absent and Unsafe: which object and what is wrong
    uid_t owner = 0;  // the file's own owner and mode, when it could be opened
    mode_t mode = 0;
    bool opened = false;
};

// Reads the file at absolutePath into text when it is a regular file of at most maxBytes,
// owned by root and not writable by group or others, and every folder above it is a real
// folder (not a link) with the same ownership and mode.
RootFileFacts ReadRootOwnedFile(const std::string& absolutePath, std::size_t maxBytes,
                                std::string& text);

// Reads a regular file of at most maxBytes without any ownership rule (the files named by
// the development ZOTP_* variables). False, with text empty, for anything else.
bool ReadPlainFile(const std::string& path, std::size_t maxBytes, std::string& text);

}  // namespace zotp
