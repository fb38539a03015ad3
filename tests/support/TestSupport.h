// Small fixtures shared by the tests: private temporary folders and scoped environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zotp::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Sets (or with nullopt, unsets) an environment variable and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// The libraries a program names in its dynamic section (objdump -p), one per line; empty
// when objdump cannot be run.
std::string NeededLibraries(const std::string& program);

// `oathtool --totp -s 60 -d 6 KEY --now=@T`; nullopt when oathtool cannot run.
std::optional<std::string> OathtoolCode(const std::string& keyHex, std::int64_t utcSeconds);

// The "Locked:" size (kB) of the mapping of /proc/self/smaps that holds the address; -1 when
// no mapping holds it.
long LockedKiBAt(const void* address);

// Why this process cannot lock memory at all (empty when it can): the check mlocks a page
// of its own, so a test of the program's locking skips only where no locking could pass.
std::string MemoryLockingUnavailable();

}  // namespace zotp::test
