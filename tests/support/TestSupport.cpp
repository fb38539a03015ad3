/*
 * Gives tests scratch folders, environment values and whole-file access, and asks outside tools
 * and the kernel for facts to compare with. TempDir and ScopedEnv undo their work in their
 * destructors; the environment belongs to the whole process, so overlapping ScopedEnv objects for
 * one name must end in reverse order. MemoryLockingUnavailable relies on LockedKiBAt to see
 * whether a lock took effect.
 */
#include "support/TestSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zotp::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zotp-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so pattern must be a writable buffer and
    // holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable before removal.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Done while the iterator stands on a folder, before increment opens it, so a locked
        // folder can be entered. Errors go to ec, since a destructor must not throw.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) {
        // Copied, since the pointer from getenv may not survive the setenv below. An unset
        // variable leaves m_old without a value, which differs from one set to "", and is unset
        // again at the end.
        m_old = old;
    }
    if (value) {
        setenv(m_name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (m_old) {
        setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string NeededLibraries(const std::string& program) {
    const std::string command = "objdump -p '" + program + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string needed;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text = line;
        if (text.find("NEEDED") != std::string::npos) {
            needed += text;
        }
    }
    pclose(pipe);
    return needed;
}

std::optional<std::string> OathtoolCode(const std::string& keyHex, std::int64_t utcSeconds) {
    std::string command = "oathtool --totp -s 60 -d 6 " + keyHex + " --now=@" +
                          std::to_string(utcSeconds) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::array<char, 64> line{};
    std::string out;
    if (std::fgets(line.data(), line.size(), pipe) != nullptr)
        out = line.data();
    // popen succeeds once the shell starts; a missing oathtool shows here, as the shell's non-zero
    // status.
    if (::pclose(pipe) != 0)
        return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (out.size() != 6)
        return std::nullopt;
    return out;
}

// The "Locked:" size (kB) of the mapping of /proc/self/smaps that holds the address.
long LockedKiBAt(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        char dash = 0;
        std::istringstream head(line);
        // A mapping starts with a line like "1000-3000 rw-p", which parses as hex, dash, hex and
        // covers 0x1000 up to but not including 0x3000. Field lines such as "Locked:" fail the
        // parse and belong to the last mapping seen.
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("Locked:", 0) == 0) {
            return std::stol(line.substr(7));
        }
    }
    return -1;
}

std::string MemoryLockingUnavailable() {
    const long pageSize = sysconf(_SC_PAGESIZE);
    void* page = mmap(nullptr, static_cast<std::size_t>(pageSize), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        return "no page to try mlock on";
    }
    std::string why;
    if (mlock(page, static_cast<std::size_t>(pageSize)) != 0) {
        why = std::string("this process may not lock memory: mlock: ") + std::strerror(errno);
    } else {
        // A return of 0 from mlock is not enough: the kernel must also count the page as locked.
        // Both 0 and -1 (no mapping found) give a reason.
        if (LockedKiBAt(page) <= 0) {
            why = "mlock locks nothing in this build (AddressSanitizer makes it a no-op)";
        }
        munlock(page, static_cast<std::size_t>(pageSize));
    }
    munmap(page, static_cast<std::size_t>(pageSize));
    return why;
}

}  // namespace zotp::test
