// zentrel-otp-cli: the command-line companion of the tray program, built on the core
// alone.
#include <string>
#include <vector>

#include "cli/Commands.h"

int main(int argc, char** argv) {
    return zotp::cli::RunCommandLine(std::vector<std::string>(argv, argv + argc));
}
