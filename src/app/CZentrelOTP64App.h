// The application: one running program per user, the hidden main window and its loop.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "app/CZentrelOTP64Dlg.h"
#include "platform/SingleInstance.h"

namespace zotp {

struct AppOptions {
    MainWindowOptions mainWindow;
    QString runtimeDir;  // empty: the user's private runtime folder
    // What a second start asks of the first run: Activate brings it forward, the others are
    // the tray menu's commands. A first start carries out a tray command itself once it is
    // up, except Quit, which ends it at once since there is nothing to quit.
    SingleInstance::Command startCommand = SingleInstance::Command::Activate;
};

// The tray menu command a command word stands for; nothing for Activate.
std::optional<int> TrayCommandOf(SingleInstance::Command command);

class CZentrelOTP64App {
public:
    explicit CZentrelOTP64App(AppOptions options);
    ~CZentrelOTP64App();

    // Start-up: a second start hands its command to the first and ends (true, nothing else
    // done), as does a first start asked only to quit; otherwise the main window
    // initialises. False when the program must end at once, among others when the
    // single-instance folder is another user's (a message says so).
    bool InitInstance();
    // InitInstance, then the main window's loop until Quit; the process's exit code.
    int Run();

    // True when InitInstance found another run of this user and handed over to it.
    bool IsSecondStart() const { return m_secondStart; }
    // True when the start had nothing to do (a first start asked to quit).
    bool EndedAtStart() const { return m_endedAtStart; }
    CZentrelOTP64Dlg* MainWindow() const { return m_mainWnd.get(); }
    SingleInstance* Instance() const { return m_instance.get(); }

private:
    AppOptions m_options;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<CZentrelOTP64Dlg> m_mainWnd;
    bool m_secondStart = false;
    bool m_endedAtStart = false;
};

}  // namespace zotp
