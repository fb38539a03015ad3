#include "storage/DataFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BuildSettings.h"
#include "deploy/CommonDataDir.h"

namespace zotp {
namespace {

constexpr char kCompanyFolder[] = "Zentrel/";
constexpr char kProductFolder[] = "ZentrelOTP64/";
// Without a deployment folder the installer goes to a folder only this user can
// write: a folder other users can write is no place for a file we will run.
constexpr char kPrivateCommonFolder[] = "Zentrel/Common/";

// An absolute folder with exactly one "/" at the end, or empty.
std::string AsFolder(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return {};
    }
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder != "/") {
        folder += '/';
    }
    return folder;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates one folder level when it is missing; an existing one is left alone.
bool MakeFolder(const std::string& path) {
    if (IsDirectory(path)) {
        return true;
    }
    if (mkdir(path.c_str(), 0700) == 0) {
        return true;
    }
    return errno == EEXIST && IsDirectory(path);
}

// The base data folder may be missing on a fresh account; like any XDG writer we
// create its missing levels 0700 before our own two.
bool MakeFolderChain(const std::string& folder) {
    std::vector<std::string> levels;
    for (std::size_t pos = folder.find('/', 1); pos != std::string::npos;
         pos = folder.find('/', pos + 1)) {
        levels.push_back(folder.substr(0, pos));
    }
    for (const std::string& level : levels) {
        if (!MakeFolder(level)) {
            return false;
        }
    }
    return true;
}

bool EnsureProductFolder(const std::string& base) {
    if (base.empty()) {
        return false;
    }
    return MakeFolderChain(base + kCompanyFolder + kProductFolder);
}

}  // namespace

std::string GetLocalAppDataPath() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME")) {
        const std::string folder = AsFolder(xdg);
        if (!folder.empty()) {
            return folder;
        }
    }
    if (const char* home = std::getenv("HOME")) {
        const std::string folder = AsFolder(home);
        if (!folder.empty()) {
            return folder + ".local/share/";
        }
    }
    return {};
}

std::string CommonAppDataPathFor(const std::string& configuredDir,
                                 const std::string& localAppDataPath) {
    if (!configuredDir.empty()) {
        return AsFolder(configuredDir);
    }
    if (localAppDataPath.empty()) {
        return {};
    }
    return localAppDataPath + kPrivateCommonFolder;
}

std::string GetCommonAppDataPath() {
    return CommonAppDataPathFor(CommonDataDirSetting(), GetLocalAppDataPath());
}

std::string GetLocalDataFolder() {
    const std::string base = GetLocalAppDataPath();
    return base.empty() ? std::string() : base + kCompanyFolder + kProductFolder;
}

std::string GetCommonDataFilePath(const std::string& fileName) {
    const std::string base = GetCommonAppDataPath();
    return base.empty() ? std::string() : base + kCompanyFolder + kProductFolder + fileName;
}

bool EnsureLocalDataFolder() {
    return EnsureProductFolder(GetLocalAppDataPath());
}

bool EnsureCommonDataFolder() {
    return EnsureProductFolder(GetCommonAppDataPath());
}

std::string ModuleDirFilePathFor(const std::string& programPath) {
    const std::size_t slash = programPath.rfind('/');
    if (slash == std::string::npos) {
        return "language.json";
    }
    return programPath.substr(0, slash + 1) + "language.json";
}

std::string GetModuleDirFilePath() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return "language.json";
    }
    return ModuleDirFilePathFor(std::string(buffer.data(), static_cast<std::size_t>(length)));
}

std::string GetOwnFileVersion() {
    char text[48];
    std::snprintf(text, sizeof text, "%d.%d.%d", build::kVersionMajor, build::kVersionMinor,
                  build::kVersionPatch);
    return text;
}

}  // namespace zotp
