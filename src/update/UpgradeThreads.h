// The three workers of the upgrade: the version check shortly after start
// (VersionCheckThread), the check of the tray's upgrade command (UpgradeCheckThread) and
// the download (DownloadThread). Each runs on a worker thread of its own and reports only by
// synchronous messages; none of them touches a widget or the shell's globals.
#pragma once

#include <functional>
#include <optional>

#include "deploy/UpdatePolicy.h"
#include "platform/WindowHandle.h"
#include "update/DownloadRoutine.h"
#include "update/UpgradeOffer.h"

namespace zotp {

// Who updates this installation (the deployment settings' updates policy).
UpdatePolicy CurrentUpdatePolicy();

// Sleeps 1000 ms, asks the server; a newer version stores the offer and sends the main
// window WM_MAIN_MESSAGE code 301. With updates off the worker ends at once: the server is
// never asked.
bool StartVersionCheckThread(WindowHandle mainWnd);

// Asks the server; a newer version stores the offer and sends the dialog code 304, none
// code 308; a failure hands the result text over with onFailure before code 311. With
// updates off nothing starts.
bool StartUpgradeCheckThread(WindowHandle dialog,
                             std::function<void(const std::u16string&)> onFailure);

// Runs the download routine for the stored offer; steps go to the dialog as code 301,
// progress as code 303. The download stops when the dialog no longer answers (the program
// is quitting). Only with updates by the program itself: otherwise nothing starts.
bool StartDownloadThread(WindowHandle dialog);

// Test seams; an empty value restores the default.
void SetGetVersionForTesting(GetVersionOperation operation);
void SetVersionCheckDelayForTesting(std::optional<int> delayMs);
void SetUpgradeJobForTesting(std::function<UpgradeJob(const UpgradeOffer&)> makeJob);
void SetUpdatePolicyForTesting(std::optional<UpdatePolicy> policy);

}  // namespace zotp
