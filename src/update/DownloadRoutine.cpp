#include "update/DownloadRoutine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "BuildSettings.h"
#include "deploy/DeploymentSettings.h"
#include "storage/DataFolders.h"
#include "trace/TraceLog.h"
#include "update/InstallerLayout.h"
#include "update/InstallerTrust.h"
#include "update/SealedInstaller.h"

namespace zotp {
namespace {

bool IsPrivateDirectory(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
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

// The copy of the download kept at the target path while the upgrade runs. It is written
// as the download arrives, as a new file (0600) that replaces an earlier download whole
// by a rename, so no link planted under either name is followed.
class KeptCopy {
public:
    explicit KeptCopy(std::string path) : m_path(std::move(path)), m_temporary(m_path + ".part") {}
    ~KeptCopy() { Discard(); }
    KeptCopy(const KeptCopy&) = delete;
    KeptCopy& operator=(const KeptCopy&) = delete;

    bool Open() {
        ::unlink(m_temporary.c_str());
        m_fd =
            ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return m_fd >= 0;
    }
    bool Write(const char* data, std::size_t size) { return WriteAll(m_fd, data, size); }
    bool Keep() {
        const bool written = ::fsync(m_fd) == 0;
        const bool closed = ::close(std::exchange(m_fd, -1)) == 0;
        if (!written || !closed || ::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
            ::unlink(m_temporary.c_str());
            return false;
        }
        return true;
    }
    void Discard() {
        if (m_fd >= 0) {
            ::close(std::exchange(m_fd, -1));
            ::unlink(m_temporary.c_str());
        }
    }

private:
    std::string m_path;
    std::string m_temporary;
    int m_fd = -1;
};

// Streams the download into the memory file to be sealed and into the kept copy; no other
// copy of the file is held.
DownloadResult Download(const UpgradeJob& job, const UpgradeReport& report, SealedInstaller& sealed,
                        KeptCopy& copy) {
    if (!sealed.Open() || !copy.Open()) {
        return DownloadResult::kNoAnswer;
    }
    const DownloadSink sink = [&sealed, &copy](const char* data, std::size_t size) {
        return sealed.Append(std::string_view(data, size)) && copy.Write(data, size);
    };
    return HttpsDownload(job.url, job.serverAnchorPem, job.limits, sink, report.progress);
}

// Seals the downloaded file's payload in its memory file; the statement and signature, a
// few kilobytes at most, are read out before they are cut off. False for a file whose
// trailer does not describe it.
bool SealPayload(SealedInstaller& sealed, std::string& statement, std::string& signature,
                 InstallerParts& parts) {
    const std::uint64_t size = sealed.Written();
    std::string trailer;
    InstallerLayout layout;
    if (size < kInstallerTrailerSize ||
        !sealed.ReadAt(size - kInstallerTrailerSize, kInstallerTrailerSize, trailer) ||
        !ReadInstallerTrailer(trailer, size, layout) ||
        !sealed.ReadAt(layout.payloadLength, layout.statementLength, statement) ||
        !sealed.ReadAt(layout.SignedLength(), layout.signatureLength, signature) ||
        !sealed.Seal(layout.payloadLength)) {
        return false;
    }
    parts.payload = sealed.Bytes();
    parts.statement = statement;
    parts.signature = signature;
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
    SealedInstaller sealed;
    {
        KeptCopy copy(job.targetPath);
        const DownloadResult result = Download(job, report, sealed, copy);
        if (result != DownloadResult::kOk) {
            TraceLog(std::string("download failed: ") + DownloadResultName(result));
            step(kStepDownloadFailed);
            return false;
        }
        if (!copy.Keep()) {
            TraceLog("cannot keep the download at " + job.targetPath);
            step(kStepDownloadFailed);
            return false;
        }
    }
    step(kStepDownloadDone);
    step(kStepCheckBegins);

    // The payload is sealed first and checked where it will run from.
    InstallerParts parts;
    std::string statement;
    std::string signature;
    InstallerTrust trust = InstallerTrust::kMalformed;
    std::string version;
    if (SealPayload(sealed, statement, signature, parts)) {
        trust = CheckInstaller(parts, job.signingAnchorPem, job.ownVersion, job.announcedVersion,
                               version);
    }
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
    // The kept copy is never run (the sealed bytes are); once the installer has run it has
    // served its purpose.
    ::unlink(job.targetPath.c_str());
    if (status != 0) {
        step(kStepInstallerFailed);
        return false;
    }
    step(kStepInstallerFinished);
    step(kStepAfterFinish);
    return true;
}

}  // namespace zotp
