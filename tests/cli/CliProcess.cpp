/*
 * Runs a program as a child process and collects what it printed and how it ended, either through
 * files or on a pseudo-terminal. RunProcess suits programs that need no terminal: the input is
 * complete before the start, so no pipe can fill up and block either side. RunOnTerminal holds a
 * conversation instead: it waits for the prompt, types the input, then reads until the child
 * closes the terminal. In both, an exit code of -1 means there was no normal end.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <unistd.h>
#include <csignal>

#include "support/TestSupport.h"

namespace zotp::test {

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::filesystem::path& scratch) {
    // The names are fixed, so a later run in the same scratch folder overwrites the files of the
    // one before.
    const std::filesystem::path in = scratch / "stdin.txt";
    const std::filesystem::path out = scratch / "stdout.txt";
    const std::filesystem::path err = scratch / "stderr.txt";
    WriteFileBytes(in, input);
    // The pointers borrow the strings of argv, and execv needs the null entry at the end.
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    ProcessResult result;
    const pid_t pid = fork();
    if (pid == 0) {
        const int inFd = open(in.c_str(), O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 tells a failed redirection from 127, a program that could not be executed.
        if (inFd < 0 || outFd < 0 || errFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 ||
            dup2(errFd, 2) < 0) {
            _exit(126);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    if (pid < 0) {
        return result;
    }
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child has been collected.
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFileBytes(out);
    result.err = ReadFileBytes(err);
    return result;
}

namespace {

// Reads what the terminal shows until the text contains want (or, with want empty, until
// the other side closes). False when a wait runs past the timeout.
bool ReadTerminal(int master, std::string& shown, const std::string& want, int timeoutMs) {
    char buffer[256];
    // The search covers all the text so far, so a prompt split over two reads, such as "PI" and
    // "N: ", is still found.
    while (want.empty() || shown.find(want) == std::string::npos) {
        pollfd pfd{master, POLLIN, 0};
        if (poll(&pfd, 1, timeoutMs) <= 0) {
            return false;
        }
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            // A close is the expected end when want is empty; otherwise the text never came.
            return want.empty();  // EIO once the child has closed the terminal
        }
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

ProcessResult RunOnTerminal(const std::vector<std::string>& argv, const std::string& prompt,
                            const std::string& input, int timeoutMs,
                            const std::function<void(pid_t)>& atPrompt) {
    ProcessResult result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return result;
    }
    const std::string slaveName = ptsname(master);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Only a session leader without a terminal can take one with TIOCSCTTY, so this comes
        // before the ioctl.
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) < 0 || dup2(slave, 0) < 0 ||
            dup2(slave, 1) < 0 || dup2(slave, 2) < 0) {
            _exit(126);
        }
        close(master);
        execv(args[0], args.data());
        _exit(127);
    }
    bool closed = false;
    // The prompt must not be empty, as ReadTerminal would then wait for the close and the input
    // would never be typed in time.
    const bool prompted = pid > 0 && ReadTerminal(master, result.out, prompt, timeoutMs);
    if (prompted && atPrompt) {
        atPrompt(pid);
    }
    if (prompted &&
        write(master, input.data(), input.size()) == static_cast<ssize_t>(input.size())) {
        closed = ReadTerminal(master, result.out, "", timeoutMs);
    }
    if (pid > 0) {
        // Without the kill, the waitpid below could block for ever on a child still waiting for
        // input.
        if (!closed) {
            kill(pid, SIGKILL);  // it did not finish within the bound
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = closed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(master);
    return result;
}

std::string BuildProgram(const std::string& name) {
    return std::string(ZOTP_BINARY_DIR) + "/bin/" + name;
}

}  // namespace zotp::test
