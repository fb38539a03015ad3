/*
 * Runs the command-line parser over a table of argument lists, then checks its error text and the
 * usage text. The table covers accepted options, precedence between them and refused words.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace zotp {
namespace {

using Action = CommandLine::Action;

TEST(CommandLineTest, EachOptionNamesItsWordAndNothingElsePasses) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        // Compared only in rows whose action is Run; in the others the value has no effect.
        std::string command;
    };
    const Case cases[] = {
        {{}, Action::Run, "activate"},
        {{"--show"}, Action::Run, "show"},
        {{"--configure"}, Action::Run, "configure"},
        {{"--upgrade"}, Action::Run, "upgrade"},
        {{"--quit"}, Action::Run, "quit"},
        {{"--quit", "--quit"}, Action::Run, "quit"},  // said twice is still one command
        {{"--help"}, Action::Help, "activate"},
        {{"-h"}, Action::Help, "activate"},
        {{"--version"}, Action::Version, "activate"},
        // Help and version win over anything, even an error.
        {{"--configure", "--help"}, Action::Help, "activate"},
        {{"--bogus", "--version"}, Action::Version, "activate"},
        {{"--version", "--help"}, Action::Help, "activate"},
        // Two different commands, unknown options, near misses and stray words are refused.
        {{"--show", "--quit"}, Action::Error, "activate"},
        {{"--activate"}, Action::Error, "activate"},
        {{"--Show"}, Action::Error, "activate"},
        {{"-show"}, Action::Error, "activate"},
        {{"--show="}, Action::Error, "activate"},
        {{"show"}, Action::Error, "activate"},
        {{"--config"}, Action::Error, "activate"},
        {{""}, Action::Error, "activate"},
    };
    for (const Case& c : cases) {
        // Brackets keep the arguments apart in a failure message: a single empty argument prints
        // as "[]", no arguments as nothing.
        std::string joined;
        for (const auto& a : c.args) {
            joined += "[" + a + "]";
        }
        const CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action) << joined;
        if (c.action == Action::Run) {
            EXPECT_EQ(line.command, c.command) << joined;
        }
        // Checks both directions: an Error row must carry a text and any other row none, so
        // "--bogus" before "--version" must leave no error behind.
        EXPECT_EQ(line.error.empty(), c.action != Action::Error) << joined;
    }
}

TEST(CommandLineTest, TheErrorNamesTheArgumentAndHelpListsEveryOption) {
    // The first argument is valid, so the text has to name the second one, the one refused.
    EXPECT_NE(ParseCommandLine({"--show", "--frobnicate"}).error.find("--frobnicate"),
              std::string::npos);
    const std::string usage = CommandLineUsage("zentrel-otp");
    for (const char* option :
         {"--show", "--configure", "--upgrade", "--quit", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // Searching backwards from position 0 can match only at the very start, so 0 means the text
    // begins with these words.
    EXPECT_EQ(usage.rfind("Usage: zentrel-otp ", 0), 0u);
}

}  // namespace
}  // namespace zotp
