#include "app/CZentrelOTP64App.h"

#include <QApplication>
#include <cstdio>

#include "platform/DialogBase.h"
#include "platform/MessageLoop.h"
#include "platform/SingleInstance.h"
#include "shell/ShellGlobals.h"
#include "shell/WindowMessages.h"
#include "trace/TraceLog.h"

namespace zotp {

namespace {

// Carries out a command word of a same-user peer the way the tray would.
void DispatchCommand(SingleInstance::Command command) {
    if (const auto trayCommand = TrayCommandOf(command)) {
        PostMessage(g_hMainWnd, kWmCommand, static_cast<uintptr_t>(*trayCommand), 0);
    } else {
        PostMessage(g_hMainWnd, WM_MAIN_MESSAGE, 0, iMESSAGE_ACTIVATE);
    }
}

}  // namespace

std::optional<int> TrayCommandOf(SingleInstance::Command command) {
    switch (command) {
        case SingleInstance::Command::Show:
            return ID_TRAY_SHOW;
        case SingleInstance::Command::Configure:
            return ID_TRAY_CONFIGURE;
        case SingleInstance::Command::Upgrade:
            return ID_TRAY_UPGRADE;
        case SingleInstance::Command::Quit:
            return ID_TRAY_QUIT;
        case SingleInstance::Command::Activate:
            break;
    }
    return std::nullopt;
}

CZentrelOTP64App::CZentrelOTP64App(AppOptions options) : m_options(std::move(options)) {}

CZentrelOTP64App::~CZentrelOTP64App() = default;

bool CZentrelOTP64App::InitInstance() {
    m_instance =
        std::make_unique<SingleInstance>(QStringLiteral("ZentrelOTP64"), m_options.runtimeDir);
    switch (m_instance->Acquire()) {
        case SingleInstance::Role::Secondary:
            // The first run acts on the command (Activate: it comes forward with code 305);
            // this one ends without showing anything.
            m_instance->SendCommand(m_options.startCommand);
            m_secondStart = true;
            return true;
        case SingleInstance::Role::Refused: {
            // Someone else holds or can enter the folder: they could answer in our place.
            const QString text = QStringLiteral(
                                     "The folder %1 belongs to another user or is open to others. "
                                     "Remove it or set XDG_RUNTIME_DIR to a private folder, then "
                                     "start the program again.")
                                     .arg(m_instance->RuntimeDir());
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            TraceLog(text.toStdU16String());
            ShowMsgBox(text.toStdU16String(), false, true);
            g_bMsgBoxShown = false;
            return false;
        }
        case SingleInstance::Role::Failed:
            TraceLog("single-instance lock unavailable; starting anyway");
            break;
        case SingleInstance::Role::Primary:
            m_instance->SetCommandHandler(DispatchCommand);
            break;
    }
    if (m_options.startCommand == SingleInstance::Command::Quit) {
        // No copy runs (or none could be asked): there is nothing to end.
        m_instance.reset();
        m_endedAtStart = true;
        return true;
    }
    // Dialogs are only hidden, never closed for good: the program lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    m_mainWnd = std::make_unique<CZentrelOTP64Dlg>(m_options.mainWindow);
    DialogBase::SetCaptionTitle(QString());
    g_bNeedUpgrade = false;
    SetTitleTextColor(kTitleActive);
    if (!m_mainWnd->OnInitDialog()) {
        return false;
    }
    // Asked for a tray command at the first start: carry it out once the loop runs.
    if (m_options.startCommand != SingleInstance::Command::Activate) {
        DispatchCommand(m_options.startCommand);
    }
    return true;
}

int CZentrelOTP64App::Run() {
    if (!InitInstance()) {
        return 1;
    }
    if (m_secondStart || m_endedAtStart) {
        return 0;
    }
    const int code = MessageLoop::Run();
    // Release the lock and the socket now; the windows stay until the process ends, so a
    // worker still in flight never meets a destroyed dialog.
    m_instance.reset();
    return code;
}

}  // namespace zotp
