// The hidden main window: owns the tray icon and every dialog, decides which dialog is
// visible (code 202 and the tray), keeps the shared dialog position in step with the
// screen, and ends the program on Quit. It is never shown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LockRules.h"
#include "app/ShellDialog.h"
#include "deploy/LockPolicy.h"
#include "platform/MessageWindow.h"
#include "platform/TrayIcon.h"
#include "shell/PositionRules.h"

class QWidget;

namespace zotp {

class InputWatcher;
class ResumeWatcher;
class ScreenWatcher;
class SessionLockWatcher;

// Window messages of the desktop that the main window handles.
inline constexpr unsigned kWmClose = 0x0010;
inline constexpr unsigned kWmPowerBroadcast = 0x0218;
inline constexpr uintptr_t kPbtApmResumeSuspend = 7;

struct MainWindowOptions {
    DialogFactory createDialogs;
    // The version check started by the initialisation (VersionCheckThread); none: no check.
    std::function<bool(WindowHandle mainWnd)> startVersionCheck;
    std::optional<bool> trayAvailable;      // nothing: ask the desktop
    std::optional<std::string> lockPolicy;  // nothing: the deployment's
};

class CZentrelOTP64Dlg : public MessageWindow {
public:
    explicit CZentrelOTP64Dlg(MainWindowOptions options);
    ~CZentrelOTP64Dlg() override;

    // The initialisation in its fixed order. False when the program must end at once
    // (the language catalogue cannot be loaded); there is no tray icon then.
    bool OnInitDialog();

    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

    intptr_t OnMainMessage(uintptr_t wParam, intptr_t code);
    void HideDialog(int index, bool force);
    void ShowDialog(int index);
    void HideAllDialogs();
    void ShowCurrentDialog();
    void CreateDialogs();
    void MoveAllDialogs();

    void AddTrayIcon();
    void ShowTrayMenu();
    // The tray menu of the current language: Configure, Upgrade, Show, Quit with separators,
    // and first Copy code while the token is unlocked.
    std::vector<TrayIcon::MenuItem> TrayMenuItems() const;
    // The key is open and the code page is the current dialog (shown or closed to the tray).
    bool TokenUnlocked() const;

    // A lock of the policy came (the session's lock, a sleep, the idle time): the open key and
    // the generator's state are wiped as logging out does, so the next Show asks for the PIN.
    // An open dialog is closed; a registration under way and an open question are waited for.
    void OnLockRequested();
    bool LockPending() const { return m_lockPending; }
    // The idle check at the clock's time: locks when the policy's idle time has passed since
    // the last use of the program's windows or the last copy.
    void CheckIdle();
    const LockPolicy& Policy() const { return m_lockPolicy; }
    SessionLockWatcher* LockWatcher() const { return m_lockWatcher.get(); }
    static constexpr unsigned kLockRetryTimerId = 2;
    static constexpr unsigned kIdleTimerId = 3;

    void OnTimer(unsigned id) override;

    // The program became active or inactive: the caption colour of the visible dialog.
    void OnActivateApp(bool active);
    // One tick of the screen-width watch with the given screen.
    void WatchScreen(const ScreenInfo& screen);

    ShellDialogSet& Dialogs() { return m_dialogs; }
    TrayIcon* Tray() const { return m_tray.get(); }
    bool FirstShowPending() const { return m_bFirstShow; }
    double LastScreenWidth() const { return m_dLastScreenWidth; }

private:
    void OnTrayNotify(intptr_t code);
    void OnCommand(int commandId);
    void OnConfigure();
    void OnLanguageChanged();
    void OnUpgrade();
    void TellPackageUpgrade(QWidget* dialog);
    void OnCopyCode();
    void StartLockPolicy();
    void TryLock();
    void LockNow();
    void NoteUse();
    void OnPowerBroadcast(uintptr_t event);
    void OnClose();
    void ActivateCurrentDialog();
    void PlaceIfNotTopMost(ShellDialog& dialog);
    ScreenPoint CentredOwnRect(const ScreenInfo& screen) const;

    MainWindowOptions m_options;
    ShellDialogSet m_dialogs;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<ResumeWatcher> m_resume;
    std::unique_ptr<ScreenWatcher> m_screens;
    LockPolicy m_lockPolicy;
    std::unique_ptr<SessionLockWatcher> m_lockWatcher;
    std::unique_ptr<InputWatcher> m_inputWatcher;
    std::int64_t m_lastUse = 0;  // UTC seconds of the last use of a window or copy
    bool m_lockPending = false;
    bool m_bFirstShow = true;
    bool m_bPackageUpgrade = false;  // the package manager has a newer version to install
    bool m_bPackageUpgradeTold = false;
    double m_dLastScreenWidth = 0;
};

}  // namespace zotp
