// Test helper: runs a program of the build as a child process with the given standard
// input, and collects its exit code, standard output and standard error.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zotp::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not end normally
    std::string out;
    std::string err;
};

// The child inherits this process's environment. Output goes through files in scratch.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::filesystem::path& scratch);

// Runs the program with a pseudo-terminal as its standard input, output and error, as
// a user at a terminal would. Once the terminal shows prompt, calls atPrompt (when given)
// with the child's process id and types the input; returns everything the terminal
// showed. Each wait is bounded by timeoutMs.
ProcessResult RunOnTerminal(const std::vector<std::string>& argv, const std::string& prompt,
                            const std::string& input, int timeoutMs,
                            const std::function<void(pid_t)>& atPrompt = {});

// The program's path in the build's bin folder.
std::string BuildProgram(const std::string& name);

}  // namespace zotp::test
