// A folder for system settings files in tests: owned by root, mode 0755, in a chain of
// folders that are root's too (under the build folder, else under /root), so files put
// there count as an administrator's. Needs root; without it the tests that use it skip.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace zotp::test {

class RootSettingsDir {
public:
    RootSettingsDir();
    ~RootSettingsDir();
    RootSettingsDir(const RootSettingsDir&) = delete;
    RootSettingsDir& operator=(const RootSettingsDir&) = delete;

    // Empty when the folder is usable; else why not (tests skip with it).
    const std::string& unavailable() const { return m_unavailable; }
    const std::filesystem::path& path() const { return m_path; }

    // Writes path()/name with the given mode and owner; returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& text,
                                mode_t mode = 0644, uid_t owner = 0) const;

private:
    std::filesystem::path m_path;
    std::string m_unavailable;
};

}  // namespace zotp::test
