// The tray program's entry point.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/CZentrelOTP64App.h"
#include "app/ProcessHardening.h"
#include "app/SessionPlatform.h"
#include "platform/ReadySignal.h"
#include "storage/DataFolders.h"
#include "update/UpgradeThreads.h"

int main(int argc, char** argv) {
    zotp::HardenProcess();
    // Answered before any window system is touched, so it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zentrel-otp %s\n", zotp::GetOwnFileVersion().c_str());
        return 0;
    }
    if (const auto platform =
            zotp::PreferredQtPlatform(std::getenv("WAYLAND_DISPLAY"),
                                      std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"))) {
        setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
    }
    QApplication application(argc, argv);
    zotp::AppOptions options;
    options.mainWindow.createDialogs = zotp::CreateProgramDialogs;
    options.mainWindow.startVersionCheck = zotp::StartVersionCheckThread;
    zotp::CZentrelOTP64App app(std::move(options));
    zotp::SignalReadyWhenLoopRuns();
    const int code = app.Run();
    // Workers still in flight are never joined: end the process without running the
    // destructors of objects they may still read.
    std::fflush(nullptr);
    std::quick_exit(code);
}
