// zentrel-otp-cli: the command-line companion of the tray program, built on the core
// alone.
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "i18n/Language.h"
#include "process/ProcessHardening.h"

int main(int argc, char** argv) {
    zotp::HardenProcess();
    // Result texts come from the catalogue in the language the tray program would show;
    // the companion never stores a choice.
    zotp::SetLanType(zotp::StartupLanType());
    return zotp::cli::RunCommandLine(std::vector<std::string>(argv, argv + argc));
}
