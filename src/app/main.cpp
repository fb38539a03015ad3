// The tray program's entry point.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CZentrelOTP64App.h"
#include "app/CommandLine.h"
#include "app/ProgramDialogs.h"
#include "app/SessionPlatform.h"
#include "deploy/SettingChecks.h"
#include "platform/ReadySignal.h"
#include "process/ProcessHardening.h"
#include "storage/DataFolders.h"
#include "update/UpgradeThreads.h"

namespace {

zotp::CommandLine Parse(int argc, char** argv) {
    return zotp::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}

}  // namespace

int main(int argc, char** argv) {
    zotp::HardenProcess();
    // Anchors are parsed where they are used, on the workers: no OpenSSL at start.
    zotp::DeferCertificateParsing();
    // --help and --version are answered before any window system is touched, so they work
    // without a display.
    const zotp::CommandLine early = Parse(argc, argv);
    if (early.action == zotp::CommandLine::Action::Help) {
        std::fputs(zotp::CommandLineUsage("zentrel-otp").c_str(), stdout);
        return 0;
    }
    if (early.action == zotp::CommandLine::Action::Version) {
        std::printf("zentrel-otp %s\n", zotp::GetOwnFileVersion().c_str());
        return 0;
    }
    if (const auto platform =
            zotp::PreferredQtPlatform(std::getenv("WAYLAND_DISPLAY"),
                                      std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"))) {
        setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
    }
    QApplication application(argc, argv);
    // Qt has taken its own options (-platform, -session and the like) out of argv.
    const zotp::CommandLine commandLine = Parse(argc, argv);
    if (commandLine.action != zotp::CommandLine::Action::Run) {
        std::fprintf(stderr, "zentrel-otp: %s\nTry 'zentrel-otp --help'.\n",
                     commandLine.error.c_str());
        return 2;
    }
    zotp::AppOptions options;
    options.startCommand = zotp::SingleInstance::ParseCommand(commandLine.command)
                               .value_or(zotp::SingleInstance::Command::Activate);
    options.mainWindow.createDialogs = [] { return zotp::CreateProgramDialogs({}); };
    options.mainWindow.startVersionCheck = zotp::StartVersionCheckThread;
    zotp::CZentrelOTP64App app(std::move(options));
    zotp::SignalReadyWhenLoopRuns();
    const int code = app.Run();
    // Workers still in flight are never joined: end the process without running the
    // destructors of objects they may still read.
    std::fflush(nullptr);
    std::quick_exit(code);
}
