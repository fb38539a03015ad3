/*
 * Serialises holders with two locks: a recursive mutex between threads and a flock between
 * processes. The first holder takes the mutex and then the flock; nested holders only raise the
 * depth. The mutex stays locked for the object's whole life, so it must be destroyed on the thread
 * that made it. The folder probe takes neither lock.
 */
#include "storage/ConfigLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "storage/DataFolders.h"

namespace zotp {
namespace {

constexpr char kLockFileName[] = "config.lock";

// The lock of this process: one descriptor holding the flock, and how many holders in
// this process share it. The mutex keeps threads of this process apart as well.
std::recursive_mutex g_lockMutex;
int g_lockFd = -1;
int g_lockDepth = 0;

int OpenLockFile() {
    const std::string path = GetConfigLockPath();
    if (path.empty() || !EnsureLocalDataFolder()) {
        return -1;
    }
    const int fd =
        open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    int result = 0;
    // A signal can interrupt the wait, which is then resumed.
    do {
        result = flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ConfigFileLock::ConfigFileLock() {
    g_lockMutex.lock();
    if (g_lockDepth == 0) {
        g_lockFd = OpenLockFile();
        if (g_lockFd < 0) {
            // The depth is still 0 and m_held false, so the destructor must not unlock again.
            g_lockMutex.unlock();
            return;
        }
    }
    ++g_lockDepth;
    m_held = true;
}

ConfigFileLock::~ConfigFileLock() {
    if (!m_held) {
        return;
    }
    // With two nested holders the first release goes from 2 to 1 and keeps the flock. The file
    // itself stays, so that waiters lock the same inode.
    if (--g_lockDepth == 0) {
        close(g_lockFd);  // releases the flock
        g_lockFd = -1;
    }
    g_lockMutex.unlock();
}

std::string GetConfigLockPath() {
    const std::string folder = GetLocalDataFolder();
    return folder.empty() ? std::string() : folder + kLockFileName;
}

bool CanWriteLocalDataFolder() {
    const std::string folder = GetLocalDataFolder();
    if (folder.empty() || !EnsureLocalDataFolder()) {
        return false;
    }
    const int unnamed = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        close(unnamed);
        return true;
    }
    // These errors can mean O_TMPFILE is unsupported, so a named file is tried; others, such as
    // EACCES, are final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return false;
    }
    std::string probe = folder + ".probe.XXXXXX";
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

}  // namespace zotp
