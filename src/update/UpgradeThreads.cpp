/*
 * Starts the background work for updates: a delayed check at start-up, a check on request and the
 * download of the stored offer. Each start function captures what its worker needs and returns,
 * and the worker reports back by sending window messages. A check that finds a newer version
 * stores the offer, which the download start reads later. The update policy gates all three, with
 * the download demanding more than the checks. Operation, delay, job and policy can each be
 * replaced for testing through one locked structure.
 */
#include "update/UpgradeThreads.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "deploy/DeploymentSettings.h"
#include "net/BackgroundRequest.h"
#include "net/HttpUtil.h"
#include "platform/MessageLoop.h"
#include "platform/MessageWindow.h"
#include "shell/WindowMessages.h"
#include "storage/DataFolders.h"
#include "trace/TraceLog.h"

namespace zotp {
namespace {

constexpr int kVersionCheckDelayMs = 1000;

// An unset member means the normal behaviour applies. Every access takes the lock, as setters and
// workers may run on different threads.
struct Seams {
    std::mutex lock;
    GetVersionOperation getVersion;
    std::optional<int> delayMs;
    std::function<UpgradeJob(const UpgradeOffer&)> makeJob;
    std::optional<UpdatePolicy> policy;
};

Seams& TestSeams() {
    static Seams seams;
    return seams;
}

// Returns a copy, so the slow server call runs after the lock has been released.
GetVersionOperation VersionOperation() {
    Seams& seams = TestSeams();
    std::lock_guard hold(seams.lock);
    if (seams.getVersion) {
        return seams.getVersion;
    }
    return
        [](std::string& newest, std::string& url) { return GetHttpUtil().GetVersion(newest, url); };
}

int VersionCheckDelayMs() {
    Seams& seams = TestSeams();
    std::lock_guard hold(seams.lock);
    return seams.delayMs.value_or(kVersionCheckDelayMs);
}

// Unlike the version operation, makeJob runs while the lock is held. It must not call anything
// here that takes the same lock, because the mutex is not recursive.
UpgradeJob JobFor(const UpgradeOffer& offer) {
    Seams& seams = TestSeams();
    std::lock_guard hold(seams.lock);
    return seams.makeJob ? seams.makeJob(offer) : MakeUpgradeJob(offer.url, offer.version);
}

}  // namespace

UpdatePolicy CurrentUpdatePolicy() {
    Seams& seams = TestSeams();
    {
        // The inner scope releases the lock before the deployment settings are read.
        std::lock_guard hold(seams.lock);
        if (seams.policy) {
            return *seams.policy;
        }
    }
    return GetDeploymentSettings().updates;
}

bool StartVersionCheckThread(WindowHandle mainWnd) {
    // Delay and operation are fixed on the calling thread, so replacing them later does not affect
    // a check already started.
    const int delayMs = VersionCheckDelayMs();
    GetVersionOperation getVersion = VersionOperation();
    // The settings are read on the worker: their PEM checks load TLS, never at start.
    return BackgroundRequest::Start([mainWnd, delayMs, getVersion] {
        if (CurrentUpdatePolicy() == UpdatePolicy::Off) {
            TraceLog("updates are off: no version check");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        std::u16string result;
        // Only a newer version is announced to the window; a failure or no news ends this check
        // without a message.
        if (RunVersionCheck(getVersion, GetOwnFileVersion(), result) == VersionCheck::kNewer) {
            SendMessage(mainWnd, WM_MAIN_MESSAGE, 0, iMESSAGE_NEED_UPGRADE);
        }
    });
}

bool StartUpgradeCheckThread(WindowHandle dialog,
                             std::function<void(const std::u16string&)> onFailure) {
    // The policy is read before a worker exists, so a false result tells the caller at once that
    // no message will follow.
    if (CurrentUpdatePolicy() == UpdatePolicy::Off) {
        TraceLog("updates are off: no version check");
        return false;
    }
    GetVersionOperation getVersion = VersionOperation();
    return BackgroundRequest::Start([dialog, getVersion, onFailure] {
        std::u16string result;
        switch (RunVersionCheck(getVersion, GetOwnFileVersion(), result)) {
            case VersionCheck::kNewer:
                SendMessage(dialog, WM_PROGRESS_MESSAGE, 0, iMESSAGE_NEW_VERSION);
                break;
            case VersionCheck::kNotNewer:
                SendMessage(dialog, WM_PROGRESS_MESSAGE, 0, iMESSAGE_NO_NEW_VERSION);
                break;
            case VersionCheck::kFailed:
                // The callback runs on the worker and before the message is sent, so the result
                // text has been delivered by the time the dialog handles the failure.
                if (onFailure) {
                    onFailure(result);
                }
                SendMessage(dialog, WM_PROGRESS_MESSAGE, 0, iMESSAGE_CHECK_FAILED);
                break;
        }
    });
}

bool StartDownloadThread(WindowHandle dialog) {
    // The package manager (or nobody) installs new versions: never download one.
    if (CurrentUpdatePolicy() != UpdatePolicy::Self) {
        TraceLog("updates are not the program's own: no download");
        return false;
    }
    // The job is built from a copy of the offer, so a check that stores another one meanwhile does
    // not alter this download.
    const UpgradeJob job = JobFor(GetUpgradeOffer());
    return BackgroundRequest::Start([dialog, job] {
        // Starting at -1 makes the first reading count as a change, even when it is 0. The
        // progress callback refers to this local, so report must not be used after this worker
        // function returns.
        int lastPerMille = -1;
        UpgradeReport report;
        report.step = [dialog](int step) {
            SendMessage(dialog, WM_PROGRESS_MESSAGE, static_cast<uintptr_t>(step),
                        iMESSAGE_NEED_UPGRADE);
        };
        report.progress = [dialog, &lastPerMille](std::uint64_t received,
                                                  std::optional<std::uint64_t> total) {
            // Quitting, or the dialog is gone: nobody waits for this download any more.
            if (MessageLoop::IsQuitting() || !IsWindow(dialog)) {
                return false;
            }
            // Without a known total the gauge stays where it was.
            if (!total || *total == 0) {
                return true;
            }
            // Multiplying first keeps the fraction: 1,500,000 of 6,000,000 bytes gives 250,
            // whereas dividing first would give 0. Unchanged values are skipped, so small pieces
            // do not each cost a message to the dialog.
            const int perMille = static_cast<int>(received * 1000 / *total);
            if (perMille == lastPerMille) {
                return true;
            }
            lastPerMille = perMille;
            // The dialog's answer becomes the callback's result, so a reply of 0 has the same
            // effect as quitting.
            return SendMessage(dialog, WM_PROGRESS_MESSAGE, static_cast<uintptr_t>(perMille),
                               iMESSAGE_DOWNLOAD_PROGRESS) != 0;
        };
        RunDownloadRoutine(job, report);
    });
}

// Passing an empty function brings back the real server call for checks started afterwards.
void SetGetVersionForTesting(GetVersionOperation operation) {
    Seams& seams = TestSeams();
    std::lock_guard hold(seams.lock);
    seams.getVersion = std::move(operation);
}

void SetVersionCheckDelayForTesting(std::optional<int> delayMs) {
    Seams& seams = TestSeams();
    std::lock_guard hold(seams.lock);
    seams.delayMs = delayMs;
}

void SetUpgradeJobForTesting(std::function<UpgradeJob(const UpgradeOffer&)> makeJob) {
    Seams& seams = TestSeams();
    std::lock_guard hold(seams.lock);
    seams.makeJob = std::move(makeJob);
}

// The start-up check reads the policy on its worker, so a change made here can still reach one
// that was started just before. An empty optional restores the deployment's setting.
void SetUpdatePolicyForTesting(std::optional<UpdatePolicy> policy) {
    Seams& seams = TestSeams();
    std::lock_guard hold(seams.lock);
    seams.policy = policy;
}

}  // namespace zotp
