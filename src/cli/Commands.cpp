/*
 * Keeps the subcommands in one table, filled by RegisterCommand and searched by RunCommandLine.
 * Registration has to come before dispatch; help and version are answered without consulting a
 * command.
 */
#include "cli/Commands.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "storage/DataFolders.h"

namespace zotp::cli {
namespace {

constexpr char kProgram[] = "zentrel-otp-cli";

// Function-local so that registrations from other files' static initialisers find it.
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}

// The pointer leads into the vector, so a later registration may invalidate it.
const Command* Find(const std::string& name) {
    for (const Command& command : Table()) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

void PrintHelp(std::ostream& out) {
    // Sorts a copy, which leaves the table itself in registration order.
    std::vector<Command> sorted = Table();
    std::sort(sorted.begin(), sorted.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
    out << "Usage: " << kProgram << " COMMAND [ARGS]\n\nCommands:\n";
    for (const Command& command : sorted) {
        std::string head = command.name;
        if (*command.usage != '\0') {
            head += ' ';
            head += command.usage;
        }
        // Pads the head to 22 characters: "code" alone would get 18 spaces. A head of 22 or more
        // gets one space, so its summary starts further right.
        out << "  " << head << std::string(head.size() < 22 ? 22 - head.size() : 1, ' ')
            << command.summary << '\n';
    }
    out << "  --help                show this list\n"
        << "  --version             show the version\n";
}

}  // namespace

bool RegisterCommand(const Command& command) {
    // The null test on the name must come first, since Find builds a std::string from it.
    if (command.name == nullptr || command.run == nullptr || Find(command.name) != nullptr) {
        return false;
    }
    Table().push_back(command);
    return true;
}

int RunCommandLine(const std::vector<std::string>& argv) {
    if (argv.size() < 2) {
        PrintHelp(std::cerr);
        return kExitUsage;
    }
    const std::string& name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(std::cout);
        return kExitOk;
    }
    if (name == "--version") {
        std::cout << kProgram << ' ' << GetOwnFileVersion() << '\n';
        return kExitOk;
    }
    const Command* command = Find(name);
    if (command == nullptr) {
        std::cerr << kProgram << ": unknown command '" << name << "' (see --help)\n";
        return kExitUsage;
    }
    // Drops the program and command names: "zentrel-otp-cli code --json" passes on just "--json".
    // The size check above keeps begin() + 2 in range.
    return command->run(std::vector<std::string>(argv.begin() + 2, argv.end()));
}

}  // namespace zotp::cli
