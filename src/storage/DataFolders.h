// Where the program's files live: the per-user data folder (settings files), the
// all-users data folder (the downloaded installer) and the program's own folder (the
// language catalogue). Paths are UTF-8; every folder path ends with "/" so callers
// append a bare file name. An empty folder path means "nowhere to store anything".
#pragma once

#include <string>

namespace zotp {

// $XDG_DATA_HOME when set and absolute, else $HOME/.local/share, followed by "/";
// empty when neither gives an absolute folder.
std::string GetLocalAppDataPath();

// The folder that stands for the all-users data folder: the deployment's
// commonDataDir when set (absolute paths only), else a private folder of this user.
std::string GetCommonAppDataPath();

// The rule behind GetCommonAppDataPath with its inputs explicit.
std::string CommonAppDataPathFor(const std::string& configuredDir,
                                 const std::string& localAppDataPath);

// GetLocalAppDataPath() + "Zentrel/ZentrelOTP64/" (empty when that is empty).
std::string GetLocalDataFolder();

// GetCommonAppDataPath() + "Zentrel/ZentrelOTP64/" + fileName (empty when there is
// no common folder).
std::string GetCommonDataFilePath(const std::string& fileName);

// Create "Zentrel/" and "ZentrelOTP64/" (mode 0700) below the data folder when they
// are missing; true when both are directories afterwards. Folders that exist are left
// as they are.
bool EnsureLocalDataFolder();
bool EnsureCommonDataFolder();

// Full path of "language.json" beside the running program; "language.json" alone
// when the program's path is unknown.
std::string GetModuleDirFilePath();

// The rule behind GetModuleDirFilePath: cut the program path after its last "/"; a
// path without a folder gives "language.json" alone.
std::string ModuleDirFilePathFor(const std::string& programPath);

// The build's version as "major.minor.patch".
std::string GetOwnFileVersion();

}  // namespace zotp
