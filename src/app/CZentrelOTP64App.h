// The application: one running program per user, the hidden main window and its loop.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app/CZentrelOTP64Dlg.h"
#include "platform/SingleInstance.h"

namespace zotp {

struct AppOptions {
    MainWindowOptions mainWindow;
    QString runtimeDir;  // empty: the user's private runtime folder
    // What a second start asks of the first run.
    SingleInstance::Command secondStartCommand = SingleInstance::Command::Activate;
    // The first run's handler for the command words other than Activate (which always brings
    // the program forward); empty: those words are ignored. Runs on the user-interface thread.
    std::function<void(SingleInstance::Command)> onCommand;
};

class CZentrelOTP64App {
public:
    explicit CZentrelOTP64App(AppOptions options);
    ~CZentrelOTP64App();

    // Start-up: a second start hands its command to the first and ends (true, nothing else
    // done); otherwise the main window initialises. False when the program must end at once,
    // among others when the single-instance folder is another user's (a message says so).
    bool InitInstance();
    // InitInstance, then the main window's loop until Quit; the process's exit code.
    int Run();

    // True when InitInstance found another run of this user and handed over to it.
    bool IsSecondStart() const { return m_secondStart; }
    CZentrelOTP64Dlg* MainWindow() const { return m_mainWnd.get(); }
    SingleInstance* Instance() const { return m_instance.get(); }

private:
    AppOptions m_options;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<CZentrelOTP64Dlg> m_mainWnd;
    bool m_secondStart = false;
};

// The program's own dialogs, for the main window.
ShellDialogSet CreateProgramDialogs();

}  // namespace zotp
