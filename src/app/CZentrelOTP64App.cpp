#include "app/CZentrelOTP64App.h"

#include <QApplication>

#include "app/ShellGlobals.h"
#include "app/TraceLog.h"
#include "platform/DialogBase.h"
#include "platform/MessageLoop.h"
#include "platform/SingleInstance.h"

namespace zotp {

CZentrelOTP64App::CZentrelOTP64App(AppOptions options) : m_options(std::move(options)) {}

CZentrelOTP64App::~CZentrelOTP64App() = default;

bool CZentrelOTP64App::InitInstance() {
    m_instance =
        std::make_unique<SingleInstance>(QStringLiteral("ZentrelOTP64"), m_options.runtimeDir);
    switch (m_instance->Acquire()) {
        case SingleInstance::Role::Secondary:
            // The first run comes forward with code 305; this one ends without showing anything.
            m_instance->ActivateFirst();
            m_secondStart = true;
            return true;
        case SingleInstance::Role::Failed:
            TraceLog("single-instance lock unavailable; starting anyway");
            break;
        case SingleInstance::Role::Primary:
            m_instance->SetActivationHandler(
                [] { PostMessage(g_hMainWnd, WM_MAIN_MESSAGE, 0, iMESSAGE_ACTIVATE); });
            break;
    }
    // Dialogs are only hidden, never closed for good: the program lives in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    m_mainWnd = std::make_unique<CZentrelOTP64Dlg>(m_options.mainWindow);
    DialogBase::SetCaptionTitle(QString());
    g_bNeedUpgrade = false;
    SetTitleTextColor(kTitleActive);
    return m_mainWnd->OnInitDialog();
}

int CZentrelOTP64App::Run() {
    if (!InitInstance()) {
        return 1;
    }
    if (m_secondStart) {
        return 0;
    }
    const int code = MessageLoop::Run();
    // Release the lock and the socket now; the windows stay until the process ends, so a
    // worker still in flight never meets a destroyed dialog.
    m_instance.reset();
    return code;
}

}  // namespace zotp
