/*
 * Drives the upgrade window as a small state machine fed by messages. Worker reports enter through
 * OnMessage, which ends a check itself and passes download steps to OnStep and progress to
 * OnProgress. Two flags, m_bChecking and m_bDownloading, keep a second check or download from
 * starting while one runs. Failed steps go through Reset, which makes the gauge clickable again
 * for another try. Label changes go through StopFlash first, because stopping a flash puts the
 * remembered label back.
 */
#include "update/CUpgradeDlg.h"

#include <QLabel>
#include <cmath>

#include "deploy/UpdatePolicy.h"
#include "i18n/Language.h"
#include "platform/AnimationStrip.h"
#include "platform/CircularGauge.h"
#include "platform/Pictures.h"
#include "platform/StatusLine.h"
#include "shell/DialogControls.h"
#include "shell/ShellGlobals.h"
#include "trace/TraceLog.h"
#include "update/DownloadRoutine.h"
#include "update/UpgradeThreads.h"

namespace zotp {

namespace {

constexpr unsigned kFlashTimer = 2;
constexpr int kFramePixels = 32;
// The hint's colour 0x998877 as a colour reference: red 119, green 136, blue 153.
constexpr std::uint32_t kHintColorRef = 0x998877;

}  // namespace

CUpgradeDlg::CUpgradeDlg(QWidget* parent) : DialogBase(parent, Kind::TopLevel) {
    setObjectName("UpgradeDlg");
    Pictures::Init();
    SetClientSizeDlu(279, 158);
    SetBackgroundPicture(Pictures::Render(Pictures::kBackground), BackgroundMode::Tile);

    m_animation = MakeControl<AnimationStrip>(Client(), "UpgradeAnimation", DluRect(8, 6, 26, 30));
    m_animation->SetStrip(Pictures::Render(Pictures::kBusyStrip), kFramePixels);
    m_animation->setFocusPolicy(Qt::StrongFocus);

    m_hint = MakeControl<QLabel>(Client(), "UpgradeHint", DluRect(42, 6, 225, 30));
    m_hint->setWordWrap(true);
    QPalette palette = m_hint->palette();
    palette.setColor(QPalette::WindowText, ColorFromRef(kHintColorRef));
    m_hint->setPalette(palette);
    m_hint->setFont(MakeDialogFont(font(), 0));

    // The busy animation holds the focus; the hint beside it is what a screen reader reads.
    m_hint->setBuddy(m_animation);
    m_gauge = MakeControl<CircularGauge>(Client(), "UpgradeGauge", DluRect(88, 40, 102, 82));
    m_gauge->SetControlId(kGaugeId);
    m_gauge->SetRange(0, 100);
    m_gauge->SetValue(m_nCurrProgress);
    connect(m_gauge, &CircularGauge::clicked, this, [this](int id) { OnGaugeClick(id); });

    Status()->setObjectName("UpgradeStatus");
    // Needs the hint and the gauge to exist already, since it writes to both.
    ReloadTexts();
    SetStatusText(ToQString(GetLanguageText("login_status")));
    PlaceDialog(this);
}

// Replaces whatever the value area shows, including the prompt set by SetReadyState, with the
// gauge's current percentage. The label and the status bar keep their text until the next step
// sets them.
void CUpgradeDlg::ReloadTexts() {
    g_Language.LoadUpgradeTexts();
    // The value area shows the percentage again ("%1.0f" and "%").
    m_gauge->SetValueText(QString::asprintf("%1.0f%%", static_cast<double>(m_gauge->Value())));
    // The hint invites a click on the gauge only where a click can install anything.
    const bool self = CurrentUpdatePolicy() == UpdatePolicy::Self;
    m_hint->setText(self ? ToQString(g_Language.m_upgrade.update_tips) : QString());
    m_gauge->setAccessibleName(ToQString(g_Language.m_upgrade.update_tips));
}

void CUpgradeDlg::PrepareCheck() {
    SetReadyState();
    // Must follow SetReadyState, which enables the gauge: a click should start nothing until the
    // check has found a new version.
    m_gauge->setEnabled(false);
    if (CurrentUpdatePolicy() == UpdatePolicy::Off) {
        m_animation->Stop();
        SetStatusText(ToQString(GetLanguageText("update_off")));
        return;
    }
    m_animation->Start(kFramePeriodMs);
}

// True tells the caller to stop, as the status bar already explains why. Under any policy but Self
// the gauge is left disabled, so a click cannot ask again.
bool CUpgradeDlg::TellPolicy() {
    const UpdatePolicy policy = CurrentUpdatePolicy();
    if (policy == UpdatePolicy::Self) {
        return false;
    }
    m_animation->Stop();
    m_gauge->setEnabled(false);
    SetStatusText(
        ToQString(GetLanguageText(policy == UpdatePolicy::Off ? "update_off" : "update_package")));
    return true;
}

// Returns silently when updates are off; PrepareCheck is what shows that text.
void CUpgradeDlg::StartCheck() {
    if (CurrentUpdatePolicy() == UpdatePolicy::Off) {
        return;
    }
    // One check at a time: its answer (304, 308 or 311) ends it.
    if (m_bChecking) {
        TraceLog("a version check is already running");
        return;
    }
    // The callback holds its own reference to the result, not to the dialog, so the worker can
    // still write its text after the dialog has been destroyed.
    std::shared_ptr<SharedResult> shared = m_checkResult;
    // Takes the flag from the start call's result: if that returns false, no answer is awaited and
    // a later check may start.
    m_bChecking = StartUpgradeCheckThread(Handle(), [shared](const std::u16string& text) {
        std::lock_guard hold(shared->lock);
        shared->text = text;
    });
}

void CUpgradeDlg::FocusAnimation() {
    m_animation->setFocus();
}

// Ignores a disabled gauge, since this method can also be called directly. The texts are reloaded
// first so that the percentage takes the place of the ready prompt before the download begins.
void CUpgradeDlg::OnGaugeClick(int controlId) {
    if (controlId != kGaugeId || !m_gauge->isEnabled()) {
        return;
    }
    ReloadTexts();
    m_gauge->setEnabled(false);
    FocusAnimation();
    StartDownload();
}

// Reached from a click and from iMESSAGE_SHOW_UPGRADE. The message skips the tests in
// OnGaugeClick, so the policy and the running download are tested here, and the gauge is disabled
// here too.
void CUpgradeDlg::StartDownload() {
    // The system's package manager (or nobody) installs new versions: say so instead.
    if (TellPolicy()) {
        return;
    }
    // One download at a time: a second yes to the question while one runs changes nothing.
    if (m_bDownloading) {
        TraceLog("a download is already running");
        return;
    }
    m_gauge->setEnabled(false);
    m_bDownloading = true;
    if (!StartDownloadThread(Handle())) {
        m_bDownloading = false;
        // No worker exists to report this failure, so the step is raised directly; it resets the
        // dialog and enables the gauge for another try.
        OnStep(kStepDownloadFailed);
    }
}

// For a progress message lParam selects the kind of report, while wParam carries the step number
// or the progress in thousandths.
intptr_t CUpgradeDlg::OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    if (msg != WM_PROGRESS_MESSAGE) {
        return DialogBase::OnMessage(msg, wParam, lParam);
    }
    switch (lParam) {
        case iMESSAGE_NEED_UPGRADE:
            OnStep(static_cast<int>(wParam));
            break;
        case iMESSAGE_SHOW_UPGRADE:
            StartDownload();
            break;
        case iMESSAGE_DOWNLOAD_PROGRESS:
            OnProgress(static_cast<int>(wParam));
            break;
        case iMESSAGE_NEW_VERSION:
            m_bChecking = false;
            if (TellPolicy()) {
                break;
            }
            m_animation->Stop();
            // A check may answer while a download runs; the gauge then stays disabled until that
            // download ends.
            m_gauge->setEnabled(!m_bDownloading);
            SetStatusText(ToQString(g_Language.m_upgrade.update_check1));
            break;
        case iMESSAGE_NO_NEW_VERSION:
            m_bChecking = false;
            m_animation->Stop();
            SetStatusText(ToQString(g_Language.m_upgrade.update_check2));
            break;
        case iMESSAGE_CHECK_FAILED: {
            m_bChecking = false;
            m_animation->Stop();
            // The text is written on the worker's thread, so it is read under the same lock.
            std::lock_guard hold(m_checkResult->lock);
            SetStatusText(ToQString(m_checkResult->text));
            break;
        }
        default:
            break;
    }
    // Non-zero: the dialog is alive and took the message (the download goes on).
    return 1;
}

// Turns thousandths into a percentage: 456 becomes 45.6, so the gauge is set to 46 and the text
// reads "46%".
void CUpgradeDlg::OnProgress(int perMille) {
    const double percent = perMille / 10.0;
    m_nCurrProgress = static_cast<int>(std::lround(percent));
    m_gauge->SetValue(m_nCurrProgress);
    m_gauge->SetValueText(QString::asprintf("%1.0f%%", percent));
}

void CUpgradeDlg::OnStep(int step) {
    const UpgradeTexts& t = g_Language.m_upgrade;
    // Recorded before the switch, so steps without a visible effect appear in StepsShown too.
    m_steps.push_back(step);
    switch (step) {
        case kStepDownloadStarts:
            m_animation->Start(kFramePeriodMs);
            SetLabel(t.update_guage1);
            SetStatusText(ToQString(t.update1));
            break;
        case kStepDownloadFailed:
            Reset();
            SetStatusText(ToQString(t.update2));
            break;
        case kStepDownloadDone:
            SetLabel(t.update_guage3);
            // Must come after SetLabel, because StartFlash remembers the label the gauge shows at
            // that moment. The flash lasts until the next SetLabel or SetReadyState.
            StartFlash();
            SetStatusText(ToQString(t.update3));
            break;
        case kStepCheckBegins:
            SetLabel(t.update_guage4);
            SetStatusText(ToQString(t.update4));
            break;
        case kStepNotTrusted:
            Reset();
            SetStatusText(ToQString(t.update5));
            break;
        case kStepTrusted:
            SetLabel(t.update_guage6);
            SetStatusText(ToQString(t.update6));
            break;
        case kStepInstallerStarts:
            SetLabel(t.update_guage7);
            SetStatusText(ToQString(t.update7));
            break;
        case kStepStartFailed:
            Reset();
            SetStatusText(ToQString(t.update8));
            break;
        case kStepInstallerFailed:
            Reset();
            SetStatusText(ToQString(t.update_installFail));
            break;
        case kStepInstallerFinished:
            m_animation->Stop();
            SetLabel(t.update_guage9);
            SetStatusText(ToQString(t.update9));
            // This path does not go through Reset, so the flag is cleared here and the gauge is
            // not enabled again: after a finished installer there is nothing left to click for.
            m_bDownloading = false;
            g_bNeedUpgrade = false;
            break;
        default:
            break;  // step 10 and anything else: no effect
    }
}

// The flash is stopped first; stopping it later would put the old label back over the new prompt.
void CUpgradeDlg::SetReadyState() {
    StopFlash();
    m_gauge->SetValueText(ToQString(g_Language.m_upgrade.update_restart1));
    m_gauge->SetLabel(ToQString(g_Language.m_upgrade.update_restart2));
    m_gauge->setEnabled(true);
}

// The common end of failed steps: a new download is allowed again and the gauge returns to its
// clickable prompt.
void CUpgradeDlg::Reset() {
    m_bDownloading = false;
    m_animation->Stop();
    SetReadyState();
}

void CUpgradeDlg::SetLabel(const std::u16string& text) {
    StopFlash();
    m_gauge->SetLabel(ToQString(text));
}

// The label starts out visible and toggles every 200 ms, so a full blink takes 400 ms.
void CUpgradeDlg::StartFlash() {
    m_flashLabel = m_gauge->Label();
    m_flashShown = true;
    SetTimer(kFlashTimer, kFramePeriodMs);
}

// The old label is put back only if KillTimer reports success; otherwise m_flashLabel may be empty
// or stale and would overwrite the current label.
void CUpgradeDlg::StopFlash() {
    if (KillTimer(kFlashTimer)) {
        m_gauge->SetLabel(m_flashLabel);
    }
}

void CUpgradeDlg::OnTimer(unsigned id) {
    if (id != kFlashTimer) {
        DialogBase::OnTimer(id);
        return;
    }
    m_flashShown = !m_flashShown;
    // The blank phase empties only the gauge's label; m_flashLabel keeps the text for the next
    // tick and for StopFlash.
    m_gauge->SetLabel(m_flashShown ? m_flashLabel : QString());
}

void CUpgradeDlg::OnClose() {
    // The dialog only hides; a running worker goes on and its reports still arrive here.
    DialogBase::OnClose();
    SendMainMessage(1, iMESSAGE_UPGRADE_CLOSED);
}

void CUpgradeDlg::OnCaptionReleased(QPoint /*topLeft*/) {
    SaveDialogPosition(this, g_iCurDlg);
}

}  // namespace zotp
