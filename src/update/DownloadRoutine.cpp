#include "update/DownloadRoutine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "BuildSettings.h"
#include "deploy/DeploymentSettings.h"
#include "storage/DataFolders.h"
#include "trace/TraceLog.h"
#include "update/InstallerTrust.h"
#include "update/SealedInstaller.h"

namespace zotp {
namespace {

bool IsPrivateDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Replaces path with bytes (0600) through a new file and a rename, so an earlier download
// is overwritten whole and no link planted under the name is followed.
bool SaveDownload(const std::string& path, const std::string& bytes) {
    const std::string temporary = path + ".part";
    ::unlink(temporary.c_str());
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool IsPrivateFolder(const std::string& folder) {
    if (folder.empty() || folder.back() != '/') {
        return false;
    }
    const std::string trimmed = folder.substr(0, folder.size() - 1);
    const std::size_t slash = trimmed.rfind('/');
    const std::string parent =
        slash == std::string::npos ? std::string() : trimmed.substr(0, slash);
    return IsPrivateDirectory(trimmed) && (parent.empty() || IsPrivateDirectory(parent));
}

DownloadLimits UpgradeDownloadLimits() {
    DownloadLimits limits;
    limits.maxBytes = build::kDownloadMaxBytes;
    if (const char* text = std::getenv("ZOTP_DOWNLOAD_MAX_BYTES")) {
        std::uint64_t value = 0;
        const char* end = text + std::strlen(text);
        const auto [p, error] = std::from_chars(text, end, value);
        // An unreadable override allows nothing rather than everything.
        limits.maxBytes = (error == std::errc() && p == end && p != text) ? value : 0;
    }
    return limits;
}

UpgradeJob MakeUpgradeJob(const std::string& url, const std::string& announcedVersion) {
    const DeploymentSettings& settings = GetDeploymentSettings();
    UpgradeJob job;
    job.url = url;
    job.announcedVersion = announcedVersion;
    job.ownVersion = GetOwnFileVersion();
    job.signingAnchorPem = settings.signingAnchorPem;
    job.serverAnchorPem = settings.trustAnchorPem;
    job.targetPath = GetCommonDataFilePath(kInstallerFileName);
    job.limits = UpgradeDownloadLimits();
    return job;
}

bool RunDownloadRoutine(const UpgradeJob& job, const UpgradeReport& report) {
    const auto step = [&report](int value) {
        if (report.step) {
            report.step(value);
        }
    };
    // The folder must exist and be this user's alone: the file is kept there.
    EnsureCommonDataFolder();
    const bool folderOk = !job.targetPath.empty() && IsPrivateFolder(FolderOf(job.targetPath));

    step(kStepDownloadStarts);
    if (!folderOk) {
        TraceLog("download folder missing or writable by others: " + FolderOf(job.targetPath));
        step(kStepDownloadFailed);
        return false;
    }
    std::string file;
    const DownloadResult result =
        HttpsDownload(job.url, job.serverAnchorPem, job.limits, file, report.progress);
    if (result != DownloadResult::kOk) {
        TraceLog(std::string("download failed: ") + DownloadResultName(result));
        step(kStepDownloadFailed);
        return false;
    }
    if (!SaveDownload(job.targetPath, file)) {
        TraceLog("cannot keep the download at " + job.targetPath);
        step(kStepDownloadFailed);
        return false;
    }
    step(kStepDownloadDone);
    step(kStepCheckBegins);

    // The payload is sealed first and checked where it will run from.
    InstallerParts parts;
    SealedInstaller sealed;
    InstallerTrust trust = InstallerTrust::kMalformed;
    std::string version;
    if (SplitSignedInstaller(file, parts) && sealed.Create(parts.payload)) {
        parts.payload = sealed.Bytes();
        trust = CheckInstaller(parts, job.signingAnchorPem, job.ownVersion, job.announcedVersion,
                               version);
    }
    file.clear();
    file.shrink_to_fit();
    if (trust != InstallerTrust::kTrusted) {
        TraceLog(std::string("installer not trusted: ") + InstallerTrustName(trust));
        step(kStepNotTrusted);
        return false;
    }
    step(kStepTrusted);
    step(kStepInstallerStarts);
    int startError = 0;
    const pid_t pid = sealed.Start(startError);
    if (pid < 0) {
        TraceLog(std::string("installer could not be started: ") + std::strerror(startError));
        step(kStepStartFailed);
        return false;
    }
    const int status = SealedInstaller::Wait(pid);
    TraceLog("installer " + version + " ended with " + std::to_string(status));
    if (status != 0) {
        step(kStepInstallerFailed);
        return false;
    }
    step(kStepInstallerFinished);
    step(kStepAfterFinish);
    return true;
}

}  // namespace zotp
