/*
 * Makes a root-owned temporary folder in which tests can place settings files with a chosen owner
 * and mode. The constructor tries each base folder in turn and keeps the first that passes
 * RootChain and takes a new folder; it ends with either m_path or m_unavailable set, never both.
 * Write fills that folder and the destructor removes it.
 */
#include "support/RootSettingsDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace zotp::test {
namespace {

// True when every folder from / down to dir is root's and not writable by group or others.
bool RootChain(const std::filesystem::path& dir) {
    std::filesystem::path at = dir;
    while (true) {
        // lstat does not follow links, so a symbolic link at any step fails S_ISDIR; the
        // constructor therefore passes a canonical path.
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 ||
            (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            return false;
        }
        if (at == at.root_path()) {
            return true;
        }
        at = at.parent_path();
    }
}

}  // namespace

RootSettingsDir::RootSettingsDir() {
    if (geteuid() != 0) {
        m_unavailable = "needs root to make root-owned settings files";
        return;
    }
    for (const std::filesystem::path& base :
         {std::filesystem::path(ZOTP_BINARY_DIR), std::filesystem::path("/root")}) {
        std::error_code error;
        const std::filesystem::path canonical = std::filesystem::canonical(base, error);
        if (error || !RootChain(canonical)) {
            continue;
        }
        std::string pattern = (canonical / "settings-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            continue;
        }
        m_path = pattern;
        // mkdtemp creates the folder with mode 0700; this lets other users enter and read it.
        chmod(m_path.c_str(), 0755);
        return;
    }
    m_unavailable = "no root-owned folder chain for the test files";
}

RootSettingsDir::~RootSettingsDir() {
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::filesystem::path RootSettingsDir::Write(const std::string& name, const std::string& text,
                                             mode_t mode, uid_t owner) const {
    const std::filesystem::path file = m_path / name;
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // The mode is set after the owner because chown may clear set-id bits. An empty path tells the
    // caller that either step failed.
    if (chown(file.c_str(), owner, 0) != 0 || chmod(file.c_str(), mode) != 0) {
        return {};
    }
    return file;
}

}  // namespace zotp::test
