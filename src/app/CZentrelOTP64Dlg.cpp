/*
 * Turns tray events, window messages and watcher reports into showing, hiding, placing and locking
 * the dialogs. OnInitDialog must run first: it loads the texts and sets up the tray icon, the
 * dialogs and the watchers, after which control arrives through OnMessage, OnTimer and callbacks.
 * g_iCurDlg holds the dialog that Show brings back, even while it is hidden, and g_iNextDlg the
 * one that iMESSAGE_SHOW_NEXTDLG switches to. While g_bMsgBoxShown is set, Show and Configure do
 * nothing and a lock waits. The open key stays in CurrentCredential until LockNow wipes it.
 */
#include "app/CZentrelOTP64Dlg.h"

#include <QCursor>
#include <QGuiApplication>
#include <filesystem>
#include <string>

#include "app/WindowPosition.h"
#include "clock/Clock.h"
#include "deploy/DeploymentSettings.h"
#include "i18n/Language.h"
#include "platform/DialogUnits.h"
#include "platform/InputWatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageLoop.h"
#include "platform/Pictures.h"
#include "platform/ResumeWatcher.h"
#include "platform/ScreenWatcher.h"
#include "platform/SessionLockWatcher.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"
#include "storage/DataFolders.h"
#include "trace/TraceLog.h"
#include "update/UpgradeThreads.h"

namespace zotp {

namespace {

// The hidden window's own size in dialog units; the screen watch centres it.
constexpr int kOwnWidthDlu = 261;
constexpr int kOwnHeightDlu = 117;
// How long the outcome of a copy from the tray stays in its balloon.
constexpr int kCopyBalloonMs = 4000;
// A lock that waits for a registration or a question looks again this often.
constexpr unsigned kLockRetryMs = 1000;
// The idle time is checked this often: a lock comes at most this much after it is due.
constexpr unsigned kIdleCheckMs = 15000;

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// False when there is no data folder, and also when the check itself fails, since the error_code
// overload does not throw. The file name is appended directly, so the folder string must end in a
// separator.
bool ConfigFileExists() {
    const std::string folder = GetLocalDataFolder();
    std::error_code error;
    return !folder.empty() && std::filesystem::exists(folder + "config.json", error);
}

void Trace(const std::string& text) {
    TraceLog(text);
}

}  // namespace

CZentrelOTP64Dlg::CZentrelOTP64Dlg(MainWindowOptions options) : m_options(std::move(options)) {}

// Defined here because the header only declares the watcher classes, and unique_ptr needs the
// complete types to delete them.
CZentrelOTP64Dlg::~CZentrelOTP64Dlg() = default;

// The order matters: the texts come before the caption, the tray icon and the dialogs that read
// them, and the dialogs exist before the tray check at the end may show one.
bool CZentrelOTP64Dlg::OnInitDialog() {
    Pictures::Init();
    // Task bars find the menu entry's name and icon through the desktop file name.
    QGuiApplication::setDesktopFileName(QStringLiteral("zentrel-otp"));
    if (InitLans(true) != 0) {
        ShowMsgBox(u"Missing language.json file", false, true);
        return false;
    }
    DialogBase::SetCaptionTitle(Q(g_Language.m_strTitle));
    AddTrayIcon();
    // The listener keeps the handle, not this. The window is looked up at each call, and nothing
    // happens when the lookup yields no CZentrelOTP64Dlg. The other callbacks below do the same.
    const WindowHandle main = Handle();
    SetLanguageChangeListener([main] {
        if (auto* window = dynamic_cast<CZentrelOTP64Dlg*>(FindMessageWindow(main))) {
            window->OnLanguageChanged();
        }
    });
    // A last width of 0 differs from that of a real screen, so the first look in WatchScreen
    // counts as a change and places the dialogs.
    m_dLastScreenWidth = 0;
    EnsureLocalDataFolder();
    CreateDialogs();
    g_hMainWnd = Handle();
    if (m_options.startVersionCheck) {
        m_options.startVersionCheck(Handle());
    }

    // The screen watch runs when the platform reports a change of the screens, and once from
    // the loop right after start, as its first look.
    m_screens = std::make_unique<ScreenWatcher>();
    const WindowHandle watcher = Handle();
    const auto watchScreen = [watcher] {
        if (auto* window = dynamic_cast<CZentrelOTP64Dlg*>(FindMessageWindow(watcher))) {
            window->WatchScreen(CurrentScreenInfo());
        }
    };
    // m_screens is both sender and context: destroying it in OnClose ends the connection and also
    // discards a queued first look that has not run yet.
    QObject::connect(m_screens.get(), &ScreenWatcher::changed, m_screens.get(), watchScreen);
    QMetaObject::invokeMethod(m_screens.get(), watchScreen, Qt::QueuedConnection);

    m_resume = std::make_unique<ResumeWatcher>();
    // The resume signal is turned into a message, so it reaches OnPowerBroadcast through OnMessage
    // like any other window message.
    const WindowHandle self = Handle();
    QObject::connect(m_resume.get(), &ResumeWatcher::resumed, m_resume.get(),
                     [self] { SendMessage(self, kWmPowerBroadcast, kPbtApmResumeSuspend, 0); });
    m_resume->Start();
    // The application object can outlive this window, so m_resume serves as the context: the
    // connection ends when that member is destroyed.
    QObject::connect(
        qApp, &QGuiApplication::applicationStateChanged, m_resume.get(),
        [self](Qt::ApplicationState state) {
            if (auto* window = dynamic_cast<CZentrelOTP64Dlg*>(FindMessageWindow(self))) {
                window->OnActivateApp(state == Qt::ApplicationActive);
            }
        });

    StartLockPolicy();

    // Without a notification area the program would be out of reach: show the first dialog.
    const bool trayAvailable = m_options.trayAvailable.value_or(TrayIcon::IsAvailable());
    if (!trayAvailable) {
        Trace("no notification area: showing the first dialog");
        ShowCurrentDialog();
    }
    return true;
}

// Without a factory the set stays as it was constructed, which is why the other methods test
// Exists or IsMade before they touch a dialog's window.
void CZentrelOTP64Dlg::CreateDialogs() {
    if (m_options.createDialogs) {
        m_dialogs = m_options.createDialogs();
    }
}

// The sub-code sits in different places: lParam carries it for WM_MAIN_MESSAGE and WM_TRAY_NOTIFY,
// wParam for kWmCommand and kWmPowerBroadcast.
intptr_t CZentrelOTP64Dlg::OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    switch (msg) {
        case WM_MAIN_MESSAGE:
            return OnMainMessage(wParam, lParam);
        case WM_TRAY_NOTIFY:
            OnTrayNotify(lParam);
            return 0;
        case kWmCommand:
            OnCommand(static_cast<int>(wParam));
            return 0;
        case kWmPowerBroadcast:
            OnPowerBroadcast(wParam);
            return 0;
        case kWmClose:
            OnClose();
            return 0;
        default:
            return MessageWindow::OnMessage(msg, wParam, lParam);
    }
}

// The code selects the step, and wParam matters for iMESSAGE_SHOW_NEXTDLG alone. The result is 0
// for every code, unknown ones included.
intptr_t CZentrelOTP64Dlg::OnMainMessage(uintptr_t wParam, intptr_t code) {
    switch (code) {
        case iMESSAGE_MOVE_ALLDLG:
            MoveAllDialogs();
            break;
        case iMESSAGE_SHOW_NEXTDLG: {
            Trace("iMESSAGE_SHOW_NEXTDLG");
            // Copied before anything is hidden or shown, because those calls run dialog code, and
            // the rest of this case must keep meaning the same dialog.
            const int next = g_iNextDlg;
            if (next == DLG_NONE) {
                break;
            }
            // Without force, a dialog that is both current and next stays up. If that is the code
            // page, ShowDialog finds it visible and does not start the page a second time.
            HideDialog(g_iCurDlg, false);
            ShowDialog(next);
            // The device check is passed on only after the code page has been shown, and only when
            // the sender asked for it through wParam.
            if (next == DLG_OTPMAIN && wParam == static_cast<uintptr_t>(iMESSAGE_CHECK_DEVICE) &&
                m_dialogs[DLG_OTPMAIN].Exists()) {
                SendMessage(m_dialogs[DLG_OTPMAIN].Handle(), WM_DEVICE_CHECK, 0,
                            iMESSAGE_CHECK_DEVICE);
            }
            break;
        }
        // Only a flag is set here and nothing appears yet. ShowDialog acts on either flag when it
        // next shows the login or registration dialog, and OnUpgrade reads g_bNeedUpgrade as well.
        case iMESSAGE_NEED_UPGRADE:
            // The system's package manager installs it: the dialogs tell, never offer.
            if (CurrentUpdatePolicy() == UpdatePolicy::Package) {
                m_bPackageUpgrade = true;
            } else {
                g_bNeedUpgrade = true;
            }
            break;
        case iMESSAGE_SHOW_UPGRADE: {
            UpgradeDialog& upgrade = m_dialogs.upgrade;
            // An upgrade dialog already on screen is left alone, so a repeated request does not
            // hide the others or send the progress message again.
            if (!upgrade.dialog.Exists() || upgrade.dialog.IsVisible()) {
                break;
            }
            HideAllDialogs();
            upgrade.dialog.window->showNormal();
            if (upgrade.dialog.reloadTexts) {
                upgrade.dialog.reloadTexts();
            }
            if (upgrade.focusAnimation) {
                upgrade.focusAnimation();
            }
            SendMessage(upgrade.dialog.Handle(), WM_PROGRESS_MESSAGE, 0, iMESSAGE_SHOW_UPGRADE);
            // ShowCurrentDialog refuses to work while this flag is set, so it must be down by the
            // time the upgrade dialog closes and the current dialog has to return.
            g_bMsgBoxShown = false;
            break;
        }
        case iMESSAGE_ACTIVATE:
            isForce = true;
            ShowCurrentDialog();
            // ShowCurrentDialog returns early while a question or the upgrade dialog is open. This
            // call still raises the current dialog if it is visible.
            ActivateCurrentDialog();
            break;
        case iMESSAGE_UPGRADE_CLOSED:
            // Hidden first, because ShowCurrentDialog returns without showing anything else as
            // long as the upgrade dialog is visible.
            if (m_dialogs.upgrade.dialog.IsMade()) {
                m_dialogs.upgrade.dialog.window->hide();
            }
            isForce = false;
            ShowCurrentDialog();
            break;
        case iMESSAGE_CONFIG_CLOSED:
            // OnConfigure left g_iCurDlg at the dialog it covered, so once the settings are hidden
            // ShowCurrentDialog brings that one back.
            if (m_dialogs[DLG_TRAYCONFIG].IsMade()) {
                m_dialogs[DLG_TRAYCONFIG].window->hide();
            }
            isForce = false;
            ShowCurrentDialog();
            break;
        default:
            break;
    }
    return 0;
}

// force lifts only the protection of the dialog that is about to be shown next. An index outside
// the dialogs' range, DLG_NONE included, is ignored either way.
void CZentrelOTP64Dlg::HideDialog(int index, bool force) {
    if (!force && index == g_iNextDlg && g_iNextDlg != DLG_NONE) {
        return;
    }
    if (index <= DLG_NONE || index > DLG_TRAYCONFIG) {
        return;
    }
    ShellDialog& dialog = m_dialogs[index];
    // A dialog never made was never shown: nothing to hide or stop.
    if (!dialog.IsMade()) {
        return;
    }
    // The page is stopped even if its window is already hidden, whereas HideAllDialogs stops it
    // only while it is visible.
    if (index == DLG_OTPMAIN) {
        Trace("OtpStop");
        if (dialog.stopPage) {
            dialog.stopPage();
        }
    }
    dialog.window->hide();
}

// A window that is topmost keeps the place it has; others go to the shared position. The dialog
// must already have its window.
void CZentrelOTP64Dlg::PlaceIfNotTopMost(ShellDialog& dialog) {
    if (!dialog.window->IsTopMost()) {
        PlaceDialog(dialog.window.get());
    }
}

// g_iCurDlg changes only in the last line, so a refused call, such as one with a bad index or an
// absent dialog, leaves the dialog that Show brings back unchanged.
void CZentrelOTP64Dlg::ShowDialog(int index) {
    // Nothing comes up beside the open language settings. A caller that wants another dialog has
    // to hide them first, as ShowCurrentDialog does.
    if (m_dialogs[DLG_TRAYCONFIG].IsVisible()) {
        return;
    }
    // Hidden dialogs get the new texts too, not just the one about to be shown, because the flag
    // is cleared for all of them at once.
    if (g_bLanguageChanged) {
        for (int i : {DLG_OTPMAIN, DLG_LOGIN, DLG_SETPIN, DLG_MODIFYPIN, DLG_REG}) {
            // A dialog made later reads the current language as it is made.
            if (m_dialogs[i].IsMade() && m_dialogs[i].reloadTexts) {
                m_dialogs[i].reloadTexts();
            }
        }
        if (m_dialogs.upgrade.dialog.IsMade() && m_dialogs.upgrade.dialog.reloadTexts) {
            m_dialogs.upgrade.dialog.reloadTexts();
        }
        g_bLanguageChanged = false;
    }
    if (index <= DLG_NONE || index > DLG_TRAYCONFIG) {
        return;
    }
    ShellDialog& dialog = m_dialogs[index];
    if (!dialog.Exists()) {
        Trace("dialog " + std::to_string(index) + " is not part of this build; nothing shown");
        return;
    }
    DialogBase* window = dialog.window.get();
    switch (index) {
        case DLG_OTPMAIN:
            // Tested before showNormal, which makes the window visible: a page already on screen
            // keeps running, and a hidden one is started again.
            if (!window->isVisible() && dialog.startPage) {
                dialog.startPage();
            }
            window->showNormal();
            PlaceIfNotTopMost(dialog);
            break;
        case DLG_LOGIN:
            window->showNormal();
            if (!window->IsTopMost()) {
                PlaceLoginDialog(window);
            }
            if (dialog.clear) {
                dialog.clear();
            }
            // Nothing in this class clears g_bNeedUpgrade, so once it is set the dialog is told at
            // each showing.
            if (g_bNeedUpgrade) {
                SendMessage(dialog.Handle(), WM_LOGIN_MESSAGE, 0, iMESSAGE_NEED_UPGRADE);
            }
            TellPackageUpgrade(window);
            break;
        case DLG_SETPIN:
        case DLG_MODIFYPIN:
            window->showNormal();
            PlaceIfNotTopMost(dialog);
            if (dialog.clear) {
                dialog.clear();
            }
            break;
        case DLG_REG:
            window->showNormal();
            PlaceIfNotTopMost(dialog);
            if (dialog.clear) {
                dialog.clear();
            }
            // Every showing brings a fresh captcha: one fetched while the program waited in
            // the tray may have expired.
            if (dialog.startCaptcha) {
                dialog.startCaptcha();
            }
            if (g_bNeedUpgrade) {
                SendMessage(dialog.Handle(), WM_REG_MESSAGE, 0, iMESSAGE_ASK_UPGRADE_LATER);
            }
            TellPackageUpgrade(window);
            break;
        case DLG_TRAYCONFIG:
            window->showNormal();
            PlaceIfNotTopMost(dialog);
            if (dialog.focusFirst) {
                dialog.focusFirst();
            }
            break;
        default:
            return;
    }
    window->raise();
    window->activateWindow();
    // This holds for the language settings as well, so OnConfigure has to put the covered dialog's
    // index back afterwards.
    g_iCurDlg = index;
}

// Leaves the upgrade dialog and g_iCurDlg untouched, so ShowCurrentDialog can later bring back the
// dialog that was hidden here.
void CZentrelOTP64Dlg::HideAllDialogs() {
    ShellDialog& main = m_dialogs[DLG_OTPMAIN];
    if (main.IsVisible()) {
        Trace("OtpStop");
        if (main.stopPage) {
            main.stopPage();
        }
        main.window->hide();
    }
    for (int i : {DLG_LOGIN, DLG_SETPIN, DLG_MODIFYPIN, DLG_REG, DLG_TRAYCONFIG}) {
        if (m_dialogs[i].IsVisible()) {
            m_dialogs[i].window->hide();
        }
    }
}

// An open question blocks the call, a visible upgrade dialog keeps its precedence, and the
// language settings give way to the current dialog.
void CZentrelOTP64Dlg::ShowCurrentDialog() {
    if (g_bMsgBoxShown) {
        return;
    }
    ShellDialog& upgrade = m_dialogs.upgrade.dialog;
    if (upgrade.IsVisible()) {
        Trace("m_UpgradeDlg is exist!");
        PlaceIfNotTopMost(upgrade);
        return;
    }
    // ShowDialog does nothing while the language settings are visible, so they must go before it
    // is called.
    if (m_dialogs[DLG_TRAYCONFIG].IsVisible()) {
        m_dialogs[DLG_TRAYCONFIG].window->hide();
    }
    SetTitleTextColor(kTitleActive);
    if (!m_bFirstShow) {
        ShowDialog(g_iCurDlg);
        return;
    }
    // The first showing does not look at g_iCurDlg. With config.json present it opens the login
    // dialog, otherwise registration; later calls return to whatever ShowDialog or LockNow
    // recorded.
    EnsureLocalDataFolder();
    ShowDialog(ConfigFileExists() ? DLG_LOGIN : DLG_REG);
    m_bFirstShow = false;
}

// Raises the dialog only if it is already visible and never shows a hidden one. The range is
// tested first because g_iCurDlg may be DLG_NONE, which is no index.
void CZentrelOTP64Dlg::ActivateCurrentDialog() {
    if (g_iCurDlg > DLG_NONE && g_iCurDlg <= DLG_TRAYCONFIG && m_dialogs[g_iCurDlg].IsVisible()) {
        m_dialogs[g_iCurDlg].window->raise();
        m_dialogs[g_iCurDlg].window->activateWindow();
    }
}

// Unlike ShowDialog this also moves topmost and hidden dialogs, so a hidden one is already in
// place when it returns. The login dialog has its own placement rule.
void CZentrelOTP64Dlg::MoveAllDialogs() {
    // A dialog made later places itself as it is made.
    auto place = [](ShellDialog& dialog) {
        if (dialog.IsMade()) {
            PlaceDialog(dialog.window.get());
        }
    };
    place(m_dialogs[DLG_TRAYCONFIG]);
    place(m_dialogs[DLG_OTPMAIN]);
    place(m_dialogs[DLG_SETPIN]);
    if (m_dialogs[DLG_LOGIN].IsMade()) {
        PlaceLoginDialog(m_dialogs[DLG_LOGIN].window.get());
    }
    place(m_dialogs[DLG_MODIFYPIN]);
    place(m_dialogs[DLG_REG]);
    place(m_dialogs.upgrade.dialog);
}

// Needs the language texts and this window's handle: the icon reports clicks to that handle as
// WM_TRAY_NOTIFY, which OnMessage passes to OnTrayNotify.
void CZentrelOTP64Dlg::AddTrayIcon() {
    m_tray = std::make_unique<TrayIcon>(Handle(), WM_TRAY_NOTIFY, kTrayIconId);
    m_tray->SetIcon(Pictures::Icon(QString::fromLatin1(Pictures::kTrayIcon)));
    const QString title = Q(g_Language.m_common.tray_title);
    m_tray->SetToolTip(title, 127);
    m_tray->Show();
    // The balloon's fields are fixed in size: longer texts are cut.
    // The welcome says how to open the program on this kind of tray.
    const std::u16string& welcome = m_tray->IsStatusNotifier()
                                        ? g_Language.m_common.tray_welcomeClick
                                        : g_Language.m_common.tray_welcome;
    // A title of 70 UTF-16 units keeps its first 63; a shorter one is used whole.
    m_tray->ShowBalloon(title.left(63), Q(welcome).left(255), 15000);
}

// The dialogs are not touched here: they take the new texts in ShowDialog, when g_bLanguageChanged
// is set.
void CZentrelOTP64Dlg::OnLanguageChanged() {
    // The menu is built at each opening; the tool tip is the one text the icon keeps.
    if (m_tray) {
        m_tray->SetToolTip(Q(g_Language.m_common.tray_title), 127);
    }
}

// OnCopyCode calls copyCode without testing it and relies on the last two conditions here.
bool CZentrelOTP64Dlg::TokenUnlocked() const {
    const ShellDialog& main = m_dialogs.byIndex[DLG_OTPMAIN];
    return !CurrentCredential.keyHex.empty() && g_iCurDlg == DLG_OTPMAIN && main.IsMade() &&
           main.copyCode;
}

// Locked, the list has 7 entries: four commands with three separators between them. Unlocked, Copy
// code and its separator in front make 9.
std::vector<TrayIcon::MenuItem> CZentrelOTP64Dlg::TrayMenuItems() const {
    // The four entries are taken by position, so the catalogue must keep them in the order
    // configure, upgrade, show, quit.
    const auto& texts = g_Language.m_strTrayMenu;
    auto command = [](int id, const std::u16string& text, const char* icon) {
        TrayIcon::MenuItem item;
        item.commandId = id;
        item.text = Q(text);
        item.icon = Pictures::Icon(QString::fromLatin1(icon));
        return item;
    };
    TrayIcon::MenuItem separator;
    separator.separator = true;
    std::vector<TrayIcon::MenuItem> items;
    // While locked the item is left out rather than opening the unlock dialog: Show does that
    // already, and an item named Copy code must copy a code or not be there.
    if (TokenUnlocked()) {
        items.push_back(
            command(ID_TRAY_COPYCODE, g_Language.m_common.tray_copyCode, Pictures::kCopy));
        items.push_back(separator);
    }
    for (const TrayIcon::MenuItem& item :
         {command(ID_TRAY_CONFIGURE, texts[0], Pictures::kMenuConfigure), separator,
          command(ID_TRAY_UPGRADE, texts[1], Pictures::kMenuUpgrade), separator,
          command(ID_TRAY_SHOW, texts[2], Pictures::kMenuShow), separator,
          command(ID_TRAY_QUIT, texts[3], Pictures::kMenuQuit)}) {
        items.push_back(item);
    }
    return items;
}

void CZentrelOTP64Dlg::ShowTrayMenu() {
    if (m_tray) {
        m_tray->PopupMenu(TrayMenuItems(), QCursor::pos());
    }
}

// Only a left double click and the release of the right button do something; other codes are
// ignored.
void CZentrelOTP64Dlg::OnTrayNotify(intptr_t code) {
    if (code == kTrayLeftDoubleClick) {
        isForce = false;
        ShowCurrentDialog();
    } else if (code == kTrayRightButtonUp) {
        ShowTrayMenu();
    }
}

void CZentrelOTP64Dlg::OnCommand(int commandId) {
    switch (commandId) {
        case ID_TRAY_CONFIGURE:
            OnConfigure();
            break;
        case ID_TRAY_UPGRADE:
            OnUpgrade();
            break;
        case ID_TRAY_SHOW:
            isForce = false;
            ShowCurrentDialog();
            break;
        case ID_TRAY_QUIT:
            // Posted rather than called, so this command has returned before OnClose drops the
            // watchers and ends the loop.
            PostMessage(Handle(), kWmClose, 0, 0);
            break;
        case ID_TRAY_COPYCODE:
            OnCopyCode();
            break;
        default:
            break;
    }
}

// Shows the language settings in place of the current dialog while g_iCurDlg goes on naming the
// covered one.
void CZentrelOTP64Dlg::OnConfigure() {
    if (g_bMsgBoxShown) {
        return;
    }
    SetTitleTextColor(kTitleActive);
    if (m_dialogs.upgrade.dialog.IsVisible()) {
        return;
    }
    if (!m_dialogs[DLG_TRAYCONFIG].Exists()) {
        Trace("language dialog is not part of this build");
        return;
    }
    const int covered = g_iCurDlg;
    // Forced, because g_iNextDlg may still name this dialog from the last switch, and HideDialog
    // would then leave it up.
    HideDialog(covered, true);
    Trace("OnCfg index = " + std::to_string(covered));
    ShowDialog(DLG_TRAYCONFIG);
    // ShowDialog has just made the settings current. Without this line, closing them would bring
    // them back instead of the covered dialog.
    g_iCurDlg = covered;
}

void CZentrelOTP64Dlg::TellPackageUpgrade(QWidget* dialog) {
    // Once a run: the user cannot act on it here, so it is news, not a question.
    if (!m_bPackageUpgrade || m_bPackageUpgradeTold) {
        return;
    }
    // Set before the box opens, so that another showing while it is up does not tell the news
    // twice.
    m_bPackageUpgradeTold = true;
    MessageBox::Content content;
    content.caption = Q(g_Language.m_common.tips_title);
    content.text = Q(GetLanguageText("update_package"));
    content.icon = MessageBox::Icon::Information;
    content.firstButton = QStringLiteral("OK");
    // While the box is up this makes Show and Configure do nothing and has TryLock see an open
    // question.
    g_bMsgBoxShown = true;
    MessageBox::Show(dialog, content);
    g_bMsgBoxShown = false;
}

void CZentrelOTP64Dlg::OnUpgrade() {
    UpgradeDialog& upgrade = m_dialogs.upgrade;
    if (!upgrade.dialog.Exists()) {
        // Hiding every dialog for an upgrade dialog this build does not have would leave
        // the user with nothing.
        Trace("upgrade dialog is not part of this build");
        return;
    }
    HideAllDialogs();
    SetTitleTextColor(kTitleActive);
    if (upgrade.dialog.reloadTexts) {
        upgrade.dialog.reloadTexts();
    }
    upgrade.dialog.window->showNormal();
    // A check still under way answers this command too: however often the command comes,
    // one check at a time asks the server.
    if (upgrade.checkRunning && upgrade.checkRunning()) {
        Trace("a version check is already running");
        return;
    }
    if (upgrade.prepareCheck) {
        upgrade.prepareCheck();
    }
    // A newer version found earlier is announced at once, without waiting for the check that
    // starts below.
    if (g_bNeedUpgrade) {
        SendMessage(upgrade.dialog.Handle(), WM_PROGRESS_MESSAGE, 0, iMESSAGE_NEW_VERSION);
    }
    if (upgrade.startCheck) {
        upgrade.startCheck();
    }
}

void CZentrelOTP64Dlg::OnCopyCode() {
    // The menu was built while unlocked; a lock may have come since.
    if (!TokenUnlocked()) {
        return;
    }
    const bool copied = m_dialogs[DLG_OTPMAIN].copyCode();
    // A copy from the tray touches none of the program's windows, so it is counted as a use here;
    // otherwise the idle time would run on. A failed copy counts too.
    NoteUse();
    if (m_tray) {
        // The page's status line is out of sight: the balloon says what it would say.
        const char* key = copied ? "copydata_success" : "copydata_fail";
        m_tray->ShowBalloon(Q(g_Language.m_common.tray_title).left(63),
                            Q(GetLanguageText(key)).left(255), kCopyBalloonMs);
    }
}

// Words the parser cannot read are logged and the rest of the policy still applies. A watcher or
// timer is created only for the parts that the policy switches on.
void CZentrelOTP64Dlg::StartLockPolicy() {
    const std::string text = m_options.lockPolicy.value_or(GetDeploymentSettings().lockPolicy);
    std::vector<std::string> unread;
    m_lockPolicy = ParseLockPolicy(text, &unread);
    for (const std::string& word : unread) {
        Trace("lock policy: \"" + word + "\" is not understood and left out");
    }
    const WindowHandle self = Handle();
    if (m_lockPolicy.screenLock || m_lockPolicy.suspend) {
        m_lockWatcher = std::make_unique<SessionLockWatcher>();
        // Queued: the watcher is reading its bus when it reports.
        QObject::connect(
            m_lockWatcher.get(), &SessionLockWatcher::lockRequested, m_lockWatcher.get(),
            [self] {
                if (auto* window = dynamic_cast<CZentrelOTP64Dlg*>(FindMessageWindow(self))) {
                    window->OnLockRequested();
                }
            },
            Qt::QueuedConnection);
        // A failed start is only logged: the program runs on, and the idle lock below does not
        // depend on this watcher.
        if (!m_lockWatcher->Start(m_lockPolicy.screenLock, m_lockPolicy.suspend)) {
            Trace("lock policy: no bus to watch for the session's lock or a sleep");
        }
    }
    if (m_lockPolicy.idleMinutes > 0) {
        // m_lastUse starts at 0; left there, the clock's whole value would count as idle time and
        // the first check with an open key would lock.
        NoteUse();
        m_inputWatcher = std::make_unique<InputWatcher>([self] {
            if (auto* window = dynamic_cast<CZentrelOTP64Dlg*>(FindMessageWindow(self))) {
                window->NoteUse();
            }
        });
        SetTimer(kIdleTimerId, kIdleCheckMs);
    }
}

void CZentrelOTP64Dlg::NoteUse() {
    m_lastUse = GetClock().UtcSeconds();
}

// Without an open key there is nothing to lock, so the check ends before it looks at the clock.
void CZentrelOTP64Dlg::CheckIdle() {
    if (m_lockPolicy.idleMinutes <= 0 || CurrentCredential.keyHex.empty()) {
        return;
    }
    const std::int64_t idle = GetClock().UtcSeconds() - m_lastUse;
    // A clock set back makes the time look negative: the use counts from now.
    if (idle < 0) {
        NoteUse();
        return;
    }
    // With 5 idle minutes the limit is 300 seconds: 299 passes, 300 locks. Widening before the
    // multiplication keeps a large number of minutes from overflowing int.
    if (idle >= static_cast<std::int64_t>(m_lockPolicy.idleMinutes) * 60) {
        Trace("lock policy: idle time reached");
        OnLockRequested();
    }
}

void CZentrelOTP64Dlg::OnTimer(unsigned id) {
    if (id == kIdleTimerId) {
        CheckIdle();
    } else if (id == kLockRetryTimerId) {
        TryLock();
    } else {
        MessageWindow::OnTimer(id);
    }
}

// The request is recorded before the attempt, so it outlives a Wait and the retry timer can take
// it up again.
void CZentrelOTP64Dlg::OnLockRequested() {
    m_lockPending = true;
    TryLock();
}

// Makes one attempt at the pending lock, called for a new request and at each retry tick. The
// request stays pending only after Wait; the other two answers end it and stop the timer.
void CZentrelOTP64Dlg::TryLock() {
    if (!m_lockPending) {
        KillTimer(kLockRetryTimerId);
        return;
    }
    LockScene scene;
    scene.keyOpen = !CurrentCredential.keyHex.empty();
    scene.currentDialog = g_iCurDlg;
    const ShellDialog& reg = m_dialogs[DLG_REG];
    // False when the dialog was never made or offers no busy callback: neither can hold up a lock.
    scene.registering = reg.IsMade() && reg.busy && reg.busy();
    scene.questionOpen = g_bMsgBoxShown;
    switch (DecideLock(scene)) {
        case LockStep::Wait:
            // The first Wait starts the timer and writes the trace line. Later attempts find the
            // timer running, so a long wait is logged once.
            if (!IsTimerRunning(kLockRetryTimerId)) {
                Trace("lock: waiting for the registration or the question");
                SetTimer(kLockRetryTimerId, kLockRetryMs);
            }
            return;
        case LockStep::Now:
            LockNow();
            break;
        // The request is dropped as well, so a lock that found nothing to do does not strike
        // later, after the next unlocking.
        case LockStep::Nothing:
            break;
    }
    m_lockPending = false;
    KillTimer(kLockRetryTimerId);
}

// The key is wiped whichever dialog is current; only the switch to the unlock dialog depends on
// the code page being current.
void CZentrelOTP64Dlg::LockNow() {
    Trace("lock: the open key is wiped");
    CurrentCredential.WipeOpenKey();
    // A registration dialog keeps what was typed into it; the code page goes, and the next
    // Show asks for the PIN.
    if (g_iCurDlg == DLG_OTPMAIN) {
        // This also stops a visible code page and closes language settings that cover it.
        // g_iCurDlg is set by hand because nothing is shown now; ShowCurrentDialog reads it at the
        // next Show.
        HideAllDialogs();
        g_iCurDlg = DLG_LOGIN;
        m_bFirstShow = false;  // the next dialog is chosen: the unlock dialog
    }
}

// After a resume a visible code page is started anew without being stopped first. A hidden one
// needs nothing here, since ShowDialog starts it when it is shown.
void CZentrelOTP64Dlg::OnPowerBroadcast(uintptr_t event) {
    if (event != kPbtApmResumeSuspend) {
        return;
    }
    ShellDialog& main = m_dialogs[DLG_OTPMAIN];
    if (main.IsVisible() && main.startPage) {
        main.startPage();
    }
}

// With no dialog on screen the colour is left as it is; ShowCurrentDialog, OnConfigure and
// OnUpgrade set the active colour themselves.
void CZentrelOTP64Dlg::OnActivateApp(bool active) {
    bool anyVisible = m_dialogs.upgrade.dialog.IsVisible();
    for (const ShellDialog& dialog : m_dialogs.byIndex) {
        anyVisible = anyVisible || dialog.IsVisible();
    }
    if (!anyVisible) {
        return;
    }
    Trace(active ? "TitleWrite" : "TitleGray");
    SetTitleTextColor(active ? kTitleActive : kTitleInactive);
}

// The screen, lock and input watchers go first, so they cannot report into a program that is
// ending. The dialogs and the icon object stay owned until the window is destroyed.
void CZentrelOTP64Dlg::OnClose() {
    m_screens.reset();
    m_lockWatcher.reset();
    m_inputWatcher.reset();
    if (m_tray) {
        m_tray->Hide();
    }
    MessageLoop::Quit(0);
}

// The font is read at each call, so the pixel size and with it the centred point follow a change
// of the application font.
ScreenPoint CZentrelOTP64Dlg::CentredOwnRect(const ScreenInfo& screen) const {
    // The hidden window has the dialogs' font, so its units are theirs.
    const DialogUnits units(QGuiApplication::font());
    return CentredPoint(static_cast<int>(screen.width), static_cast<int>(screen.height),
                        units.ToPixelsX(kOwnWidthDlu), units.ToPixelsY(kOwnHeightDlu));
}

void CZentrelOTP64Dlg::WatchScreen(const ScreenInfo& screen) {
    // Compares whole pixels of width only: going from 1920x1080 to 1920x1200 ends here, while 1920
    // to 2560 goes on.
    if (static_cast<long long>(screen.width) == static_cast<long long>(m_dLastScreenWidth)) {
        return;
    }
    Trace("winRect changed ");
    CWindowPosition& position = GetWindowPosition();
    const bool fileExists = position.PointFileExists();
    std::optional<ScreenPoint> stored;
    // stored stays empty both when the file is missing and when its point cannot be read;
    // fileExists is passed on separately so the two cases can be told apart.
    if (fileExists) {
        ScreenPoint point;
        if (position.ReadPoint(point.cx, point.cy, screen)) {
            stored = point;
            Trace("cx = " + std::to_string(point.cx));
            Trace("cy = " + std::to_string(point.cy));
        }
    }
    const ScreenWatchStep step =
        WatchScreenWidth(screen, m_dLastScreenWidth, fileExists, stored, CentredOwnRect(screen));
    if (step.write) {
        Trace("winRect changed after cx =" + std::to_string(step.write->cx) +
              ",cy=" + std::to_string(step.write->cy));
        position.WritePoint(step.write->cx, step.write->cy);
    }
    // Updated only now, because WatchScreenWidth above needs the old width. The dialogs move last,
    // after any new position has been written.
    m_dLastScreenWidth = screen.width;
    MoveAllDialogs();
}

}  // namespace zotp
