// The tray program's command line. A start with no option brings a running copy forward (or
// starts the program); --show, --configure, --upgrade and --quit ask the running copy to
// carry out that tray command, for desktops without a tray.
#pragma once

#include <string>
#include <vector>

namespace zotp {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // The word handed to a running copy: "activate" (no option), "show", "configure",
    // "upgrade" or "quit".
    std::string command = "activate";
    std::string error;  // Action::Error: what was wrong, for the user
};

// `args` are the arguments after the program name. --help (or -h) and --version win over
// everything else; a second command option or any other argument is an error.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The text of --help; `program` is the name the user typed.
std::string CommandLineUsage(const std::string& program);

}  // namespace zotp
