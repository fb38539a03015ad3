// The subcommands of zentrel-otp-cli, kept in one table (name -> function). A file of
// further commands registers each with one line at namespace scope:
//   const bool kRegistered = zotp::cli::RegisterCommand({"name", "ARGS", "what it does", Run});
#pragma once

#include <string>
#include <vector>

namespace zotp::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,      // the command ran and failed (server refused, no code, ...)
    kExitUsage = 2,        // unknown command or wrong arguments
    kExitNoEnrolment = 3,  // no config.json, or one that cannot be unlocked
    kExitWrongPin = 4,
};

// Takes the arguments after the command name; writes results to stdout and messages
// to stderr; returns an ExitCode.
using CommandFunction = int (*)(const std::vector<std::string>& args);

struct Command {
    const char* name;
    const char* usage;    // arguments, "" for none
    const char* summary;  // one line for --help
    CommandFunction run;
};

// Adds a command to the table; a second command of the same name is refused (false).
bool RegisterCommand(const Command& command);

// Dispatches the command line; returns the process exit code.
int RunCommandLine(const std::vector<std::string>& argv);

}  // namespace zotp::cli
