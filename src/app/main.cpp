// The tray program's entry point.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/CZentrelOTP64App.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    zotp::AppOptions options;
    options.mainWindow.createDialogs = zotp::CreateProgramDialogs;
    zotp::CZentrelOTP64App app(std::move(options));
    const int code = app.Run();
    // Workers still in flight are never joined: end the process without running the
    // destructors of objects they may still read.
    std::fflush(nullptr);
    std::quick_exit(code);
}
