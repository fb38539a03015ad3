/*
 * One scratch folder serves the whole process, and its path in g_scratch also marks that the setup
 * is done. PrepareScratchFolder has to run first; until then ScratchFolder returns an empty
 * string. Errors print to stderr and abort, which skips the exit handler, so the folder then stays
 * on disk.
 */
#include "FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zotp::fuzz {
namespace {

std::string g_scratch;

void RemoveScratch() {
    if (!g_scratch.empty()) {
        // With an error code, a failed removal does not throw during exit.
        std::error_code ec;
        std::filesystem::remove_all(g_scratch, ec);
    }
}

}  // namespace

const std::string& PrepareScratchFolder() {
    if (!g_scratch.empty()) {
        return g_scratch;
    }
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/zotp-fuzz-XXXXXX";
    // mkdtemp fills in the X's in place, so pattern holds the real path from here on.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_scratch = pattern + "/";
    setenv("XDG_DATA_HOME", pattern.c_str(), 1);
    setenv("HOME", pattern.c_str(), 1);
    std::atexit(RemoveScratch);
    return g_scratch;
}

const std::string& ScratchFolder() {
    return g_scratch;
}

void WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror(path.c_str());
        std::abort();
    }
    std::size_t done = 0;
    // write may take less than asked: after 60 of 100 bytes, the next call starts at 60 with 40
    // left.
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

void Fail(const char* file, int line, const char* condition) {
    std::fprintf(stderr, "%s:%d: invariant does not hold: %s\n", file, line, condition);
    std::abort();
}

}  // namespace zotp::fuzz
