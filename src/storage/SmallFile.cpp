/*
 * Reads a regular file into memory under a hard size cap. The size from fstat rejects oversized
 * files early and sizes the first buffer, but the loop trusts only what read delivers. The
 * descriptor is held by a small owner, so each early return closes it.
 */
#include "storage/SmallFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zotp {
namespace {

// Not copyable, because two owners would close the same descriptor twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return false;
    }
    struct stat st {};
    if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > maxBytes) {
        return false;
    }
    // The file may change after fstat: read until its end or one byte past the cap.
    const std::size_t limit = maxBytes + 1;
    // The spare byte lets an unchanged file finish without growing the buffer: for 100 bytes the
    // buffer is 101, the first read can deliver 100 and the next returns 0.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t done = 0;
    while (true) {
        if (done == bytes.size()) {
            if (bytes.size() >= limit) {
                break;
            }
            // Doubles up to limit and no further, so a file that keeps growing ends the loop at
            // maxBytes + 1 bytes.
            bytes.resize(bytes.size() * 2 < limit ? bytes.size() * 2 : limit);
        }
        const ssize_t n = read(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Holding that one extra byte proves the file outgrew the cap, so nothing is returned rather
    // than a cut-off text.
    if (done > maxBytes) {
        return false;
    }
    bytes.resize(done);
    out = std::move(bytes);
    return true;
}

}  // namespace zotp
