// The upgrade's download routine, step by step: download the installer over HTTPS straight
// into a memory file, keeping a copy in a folder only this user can write, seal its payload,
// check the signature over the sealed bytes, run exactly those bytes, wait for the installer
// to end and remove the copy. The caller (the download worker) turns the steps and progress
// into messages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "net/HttpDownload.h"
#include "shell/WindowMessages.h"  // the steps it reports (kStep...)

namespace zotp {

struct UpgradeJob {
    std::string url;               // the download address the server gave
    std::string announcedVersion;  // the version it announced with it
    std::string ownVersion;        // the running program's version
    std::string signingAnchorPem;  // code-signing roots; empty trusts nothing
    std::string serverAnchorPem;   // the TLS anchor the download server must chain to
    std::string targetPath;        // where the download is kept; its folder must be private
    DownloadLimits limits;
};

struct UpgradeReport {
    std::function<void(int step)> step;
    DownloadProgress progress;  // may stop the download by returning false
};

// Runs the routine; true when an installer ran to its end (steps 9 and 10 reported).
bool RunDownloadRoutine(const UpgradeJob& job, const UpgradeReport& report);

// The installer's file name and the job of this installation: the offer's address and
// version, the build's versions and anchors, the all-users data folder.
inline constexpr char kInstallerFileName[] = "ZentrelOtp64SetUp.exe";
UpgradeJob MakeUpgradeJob(const std::string& url, const std::string& announcedVersion);

// The download's limits: the build's size cap (ZOTP_DOWNLOAD_MAX_BYTES overrides it).
DownloadLimits UpgradeDownloadLimits();

// Whether folder (a path ending in "/") is a directory of this user that nobody else can
// write, and so is the folder above it.
bool IsPrivateFolder(const std::string& folder);

}  // namespace zotp
