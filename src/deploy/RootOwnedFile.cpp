/*
 * Reads small files whole, with or without proof that only root could have changed them.
 * ReadRootOwnedFile splits the path, lets OpenFolders walk down from / with each folder opened
 * relative to the one before, then opens the file in the last folder and tests the descriptor it
 * will read from. The outcome travels in a RootFileFacts, and text holds content only when the
 * state is Used. ReadPlainFile shares the capped ReadAll but skips the walk and the ownership
 * test.
 */
#include "deploy/RootOwnedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zotp {
namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { Reset(-1); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes the descriptor held so far before taking over the new one; a negative value means
    // nothing is held, which is how the destructor uses it.
    void Reset(int fd) {
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

// Repeated and trailing slashes leave no empty parts: `/etc//zotp/` gives `etc` and `zotp`. A `..`
// is kept as a part, so that OpenFolders can refuse it.
std::vector<std::string> PathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

std::string OctalMode(mode_t mode) {
    char text[8];
    snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Empty when the opened object may hold root's settings, else what is wrong with it.
std::string OwnershipFault(const struct stat& st, const std::string& name) {
    if (st.st_uid != 0) {
        return name + " is owned by uid " + std::to_string(st.st_uid) + ", not by root";
    }
    // Only the write bits count: mode 0644 passes, 0664 is refused, and a file that others may
    // read is accepted.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return name + " is writable by group or others (mode " + OctalMode(st.st_mode) + ")";
    }
    return {};
}

bool ReadAll(int fd, std::size_t maxBytes, std::string& out) {
    std::string bytes;
    char buffer[4096];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Tested after each block, so a file that keeps growing costs at most one buffer beyond
        // the cap. The caller's string is assigned only once the end is reached.
        if (bytes.size() > maxBytes) {
            return false;  // the file grew past its cap after fstat
        }
    }
    out = std::move(bytes);
    return true;
}

RootFileFacts Unsafe(std::string why) {
    RootFileFacts facts;
    facts.state = RootFileState::Unsafe;
    facts.why = std::move(why);
    return facts;
}

RootFileFacts Absent(std::string why) {
    RootFileFacts facts;
    facts.why = std::move(why);
    return facts;
}

// Opens the folders from / down to the file's own folder; fault empty on success.
Fd OpenFolders(const std::vector<std::string>& parts, RootFileFacts& fault) {
    // O_PATH needs no read permission on the folder itself, and the descriptor still serves fstat
    // and openat.
    Fd folder(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string name = "/";
    for (std::size_t i = 0;; ++i) {
        struct stat st {};
        if (folder.get() < 0 || fstat(folder.get(), &st) != 0) {
            fault = Unsafe("folder " + name + " cannot be opened");
            return Fd();
        }
        if (const std::string why = OwnershipFault(st, "folder " + name); !why.empty()) {
            fault = Unsafe(why);
            return Fd();
        }
        // The last part is the file itself and is left to the caller. For `/etc/zotp/x.conf` the
        // loop checks `/`, `/etc` and `/etc/zotp`, then stops at i = 2. Fd can be neither copied
        // nor moved, hence the duplicate.
        if (i + 1 >= parts.size()) {
            return Fd(dup(folder.get()));
        }
        name += (name.size() > 1 ? "/" : "") + parts[i];
        if (parts[i] == "..") {
            fault = Unsafe("the path " + name + " climbs with ..");
            return Fd();
        }
        const int next =
            openat(folder.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Saved at once, because building the message strings may change errno. Only a missing
            // folder counts as Absent; every other failure is Unsafe.
            const int error = errno;
            fault = error == ENOENT ? Absent("folder " + name + " does not exist")
                                    : Unsafe("folder " + name + " is a link or not a folder");
            return Fd();
        }
        // The parent is closed only here, after the child has been opened through it.
        folder.Reset(next);
    }
}

}  // namespace

RootFileFacts ReadRootOwnedFile(const std::string& absolutePath, std::size_t maxBytes,
                                std::string& text) {
    text.clear();
    const std::vector<std::string> parts = PathParts(absolutePath);
    // The empty test comes first because front() on an empty string is undefined. A path of
    // slashes alone has no parts and is refused too.
    if (absolutePath.empty() || absolutePath.front() != '/' || parts.empty()) {
        return Unsafe("the path " + absolutePath + " is not absolute");
    }
    RootFileFacts facts;
    const Fd folder = OpenFolders(parts, facts);
    if (folder.get() < 0) {
        return facts;
    }
    // O_NONBLOCK: a FIFO put in its place cannot make the reader wait; O_NOFOLLOW: a link
    // in its place is refused, never followed.
    const Fd file(openat(folder.get(), parts.back().c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return Absent(absolutePath + " does not exist");
        }
        return Unsafe(absolutePath +
                      (error == ELOOP ? " is a symbolic link" : " cannot be opened"));
    }
    struct stat st {};
    if (fstat(file.get(), &st) != 0) {
        return Unsafe(absolutePath + " cannot be examined");
    }
    // Filled in before the remaining tests, so a refused file still reports its owner and mode.
    facts.opened = true;
    facts.owner = st.st_uid;
    facts.mode = st.st_mode & 07777;
    // A folder or a FIFO can also be opened with these flags, so the type has to be tested on the
    // descriptor.
    if (!S_ISREG(st.st_mode)) {
        facts.state = RootFileState::Unsafe;
        facts.why = absolutePath + " is not a regular file";
        return facts;
    }
    if (std::string why = OwnershipFault(st, absolutePath); !why.empty()) {
        facts.state = RootFileState::Unsafe;
        facts.why = std::move(why);
        return facts;
    }
    // The negative test guards the cast to unsigned. A file of exactly maxBytes is accepted, and
    // ReadAll applies the cap again while reading.
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes ||
        !ReadAll(file.get(), maxBytes, text)) {
        text.clear();
        facts.state = RootFileState::Unsafe;
        facts.why = absolutePath + " is larger than " + std::to_string(maxBytes) + " bytes";
        return facts;
    }
    facts.state = RootFileState::Used;
    facts.why.clear();
    return facts;
}

// Links are followed here, unlike in ReadRootOwnedFile, but the same flags and type test keep a
// FIFO from blocking the reader.
bool ReadPlainFile(const std::string& path, std::size_t maxBytes, std::string& text) {
    text.clear();
    const Fd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > maxBytes) {
        return false;
    }
    if (!ReadAll(file.get(), maxBytes, text)) {
        text.clear();
        return false;
    }
    return true;
}

}  // namespace zotp
