/*
 * Turns the program's arguments into one result: help, version, an error text or the word of a
 * tray command. ParseCommandLine settles help and version first and then matches each argument
 * against kCommandOptions, while CommandLineUsage supplies the help text.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <string_view>

namespace zotp {

namespace {

struct CommandOption {
    std::string_view option;
    std::string_view word;
};

// A new option must also be added to the error text in ParseCommandLine and to CommandLineUsage,
// which spell the names out.
constexpr CommandOption kCommandOptions[] = {
    {"--show", "show"},
    {"--configure", "configure"},
    {"--upgrade", "upgrade"},
    {"--quit", "quit"},
};

bool Has(const std::vector<std::string>& args, std::string_view option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

}  // namespace

// args must not contain the program's own name, which would count as unknown. Help and version win
// over everything else, so "--help --bogus" gives Help, not an error.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    if (Has(args, "--help") || Has(args, "-h")) {
        result.action = CommandLine::Action::Help;
        return result;
    }
    if (Has(args, "--version")) {
        result.action = CommandLine::Action::Version;
        return result;
    }
    std::string chosen;
    for (const std::string& arg : args) {
        const auto it = std::find_if(std::begin(kCommandOptions), std::end(kCommandOptions),
                                     [&arg](const CommandOption& c) { return c.option == arg; });
        if (it == std::end(kCommandOptions)) {
            result.action = CommandLine::Action::Error;
            result.error = "unknown argument: " + arg;
            return result;
        }
        // Repeating an option is accepted: "--show --show" gives "show". "--show --quit" is an
        // error, and command then still holds "show", so callers must look at action first.
        if (!chosen.empty() && chosen != arg) {
            result.action = CommandLine::Action::Error;
            result.error = "only one of --show, --configure, --upgrade, --quit may be given";
            return result;
        }
        chosen = arg;
        result.command = std::string(it->word);
    }
    return result;
}

std::string CommandLineUsage(const std::string& program) {
    return "Usage: " + program +
           " [--show | --configure | --upgrade | --quit]\n"
           "\n"
           "One-time password tray program. Only one copy runs per user; without an option,\n"
           "starting it again brings the running copy's window forward. The options ask the\n"
           "running copy to carry out a command of the tray menu, for desktops without a tray:\n"
           "\n"
           "  --show       show the program's window\n"
           "  --configure  open the language settings\n"
           "  --upgrade    look for a newer version and offer it\n"
           "  --quit       end the running copy (nothing happens when none runs)\n"
           "\n"
           "When no copy runs, the program starts and then carries out the command.\n"
           "\n"
           "  -h, --help   print this help and exit\n"
           "  --version    print the program's version and exit\n";
}

}  // namespace zotp
