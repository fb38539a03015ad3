/*
 * Collects a program in an anonymous memory file, seals it and runs it as a child process. Open,
 * Append and Seal must be called in that order, and Create does all three for a payload already in
 * memory. The state is carried by two descriptors: m_writable while the file is being filled and
 * m_fd once it is sealed, never both at once. Bytes and Start work on the sealed file, and a
 * process id returned by Start is then given to Wait. A failed Append or Seal leaves the object
 * empty.
 */
#include "update/SealedInstaller.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

extern char** environ;

namespace zotp {
namespace {

// Used both as the memory file's name and as the child's argv[0].
constexpr char kProcessName[] = "ZentrelOtp64SetUp";

// A write may accept only part of the bytes, so the loop continues with the remainder, and an
// interrupted call is repeated. Empty input succeeds without a write.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(int fd, int reportFd) {
    // Nothing of the program reaches the installer but the sealed file itself.
#ifdef SYS_close_range
    ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
#endif
    ::fcntl(reportFd, F_SETFD, FD_CLOEXEC);
    // A script's interpreter opens the file again through /dev/fd, so it stays open.
    ::fcntl(fd, F_SETFD, 0);
    // Blocked and ignored signals stay so across exec, so the installer would otherwise inherit
    // this program's choices.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    char* const argv[] = {const_cast<char*>(kProcessName), nullptr};
    ::fexecve(fd, argv, environ);
    // Reached only when fexecve fails. The error is saved before another call can change errno,
    // then sent to the parent waiting in Start.
    const int error = errno;
    ssize_t ignored = ::write(reportFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

}  // namespace

SealedInstaller::~SealedInstaller() {
    Reset();
}

// The member defaults already describe an empty object, so the assignment's Reset finds nothing to
// release.
SealedInstaller::SealedInstaller(SealedInstaller&& other) noexcept {
    *this = std::move(other);
}

SealedInstaller& SealedInstaller::operator=(SealedInstaller&& other) noexcept {
    if (this != &other) {
        Reset();
        // Each exchange leaves other empty, so its destructor cannot close or unmap what this
        // object now owns.
        m_writable = std::exchange(other.m_writable, -1);
        m_written = std::exchange(other.m_written, 0);
        m_fd = std::exchange(other.m_fd, -1);
        m_map = std::exchange(other.m_map, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void SealedInstaller::Reset() {
    if (m_map != nullptr) {
        ::munmap(const_cast<char*>(m_map), m_size);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (m_writable >= 0) {
        ::close(m_writable);
    }
    m_writable = -1;
    m_written = 0;
    m_fd = -1;
    m_map = nullptr;
    m_size = 0;
}

bool SealedInstaller::Create(std::string_view payload) {
    return Open() && Append(payload) && Seal(payload.size());
}

bool SealedInstaller::Open() {
    Reset();
    // Without MFD_ALLOW_SEALING the kernel would refuse the seals that Seal adds later.
    m_writable = ::memfd_create(kProcessName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    return m_writable >= 0;
}

bool SealedInstaller::Append(std::string_view bytes) {
    if (m_writable < 0) {
        return false;  // not opened, or sealed already
    }
    // A failed write may have stored some of the bytes, after which m_written would no longer
    // match the file, so everything is dropped.
    if (!WriteAll(m_writable, bytes)) {
        Reset();
        return false;
    }
    m_written += bytes.size();
    return true;
}

bool SealedInstaller::ReadAt(std::uint64_t offset, std::size_t length, std::string& bytes) const {
    bytes.clear();
    const int fd = m_writable >= 0 ? m_writable : m_fd;
    // Subtracting avoids an overflow in offset + length. With 100 bytes written and offset 90, a
    // length of 20 exceeds the remaining 10 and is refused. After Seal, m_written is the sealed
    // length, so the cut-off tail is out of range.
    if (fd < 0 || offset > m_written || length > m_written - offset) {
        return false;
    }
    bytes.resize(length);
    std::size_t done = 0;
    // pread leaves the file position alone, so a read between two Append calls does not move where
    // the next piece lands.
    while (done < length) {
        const ssize_t n =
            ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            bytes.clear();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SealedInstaller::Seal(std::uint64_t length) {
    // Taking the descriptor out of the member makes this function its only owner, so Reset cannot
    // close it a second time. The file is cut before it is sealed, since the shrink seal would
    // forbid the cut.
    const int writable = std::exchange(m_writable, -1);
    if (writable < 0 || length == 0 || length > m_written) {
        if (writable >= 0) {
            ::close(writable);
        }
        Reset();
        return false;
    }
    // What follows the payload (statement, signature, trailer) is not part of the program.
    bool ok = ::ftruncate(writable, static_cast<off_t>(length)) == 0 &&
              ::fcntl(writable, F_ADD_SEALS,
                      F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    // A read-only descriptor of the same file; with the writable one closed the file can
    // be executed (no writer is left) and is never written again.
    int readOnly = -1;
    if (ok) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", writable);
        readOnly = ::open(path, O_RDONLY | O_CLOEXEC);
        ok = readOnly >= 0;
    }
    ::close(writable);
    const std::size_t size = static_cast<std::size_t>(length);
    // The seals are read back through the new descriptor, the one that will be mapped and
    // executed. The members are set only after the seal and the mapping are both confirmed.
    const int seals = ok ? ::fcntl(readOnly, F_GET_SEALS) : -1;
    void* map = ok ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, readOnly, 0) : MAP_FAILED;
    if (seals < 0 || (seals & F_SEAL_WRITE) == 0 || map == MAP_FAILED) {
        if (map != MAP_FAILED) {
            ::munmap(map, size);
        }
        if (readOnly >= 0) {
            ::close(readOnly);
        }
        Reset();
        return false;
    }
    m_fd = readOnly;
    m_map = static_cast<const char*>(map);
    m_size = size;
    m_written = length;
    return true;
}

// The view lasts until the object is reset, reopened, moved over or destroyed; before sealing it
// is empty.
std::string_view SealedInstaller::Bytes() const {
    return m_map != nullptr ? std::string_view(m_map, m_size) : std::string_view();
}

pid_t SealedInstaller::Start(int& startError) const {
    startError = 0;
    if (m_fd < 0) {
        startError = EBADF;
        return -1;
    }
    // The pipe tells a failed exec from a running program. The parent closes its own write end, or
    // its read would never reach the end.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        startError = errno;
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        ExecChild(m_fd, report[1]);
    }
    ::close(report[1]);
    if (pid < 0) {
        startError = errno;
        ::close(report[0]);
        return -1;
    }
    // The report pipe closes on a successful exec; an errno arrives when it failed.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    // A whole int means that exec failed, so the child is reaped here and the caller gets no
    // process id to wait for.
    if (n == static_cast<ssize_t>(sizeof error)) {
        Wait(pid);
        startError = error != 0 ? error : ENOEXEC;
        return -1;
    }
    return pid;
}

// An exit status of 3 returns 3, and death by signal 9 returns 137. A child can be waited for only
// once.
int SealedInstaller::Wait(pid_t pid) {
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done != pid) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace zotp
