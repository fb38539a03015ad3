#include "cli/PinInput.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "storage/Wipe.h"

namespace zotp::cli {
namespace {

termios g_savedTerminal{};
volatile std::sig_atomic_t g_echoOff = 0;

// Brings the echo back if the user interrupts while typing, then dies of the signal.
void RestoreAndRaise(int signalNumber) {
    if (g_echoOff != 0) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    }
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Byte by byte from the descriptor, so no stdio buffer keeps a copy of the PIN and the
// rest of the input stays unread.
bool ReadLine(std::string& line) {
    line.reserve(256);  // one buffer for a PIN of any sensible length
    bool any = false;
    char c = 0;
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() == line.capacity()) {
            // Grow by hand: the string's own growth would free the old buffer unwiped.
            std::string bigger;
            bigger.reserve(line.capacity() * 2);
            bigger.assign(line);
            WipeString(line);
            line.swap(bigger);
        }
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return any;
}

}  // namespace

bool ReadSecretLine(const char* prompt, std::string& line) {
    line.clear();
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) {
        return ReadLine(line);
    }
    termios quiet = g_savedTerminal;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    std::signal(SIGINT, RestoreAndRaise);
    std::signal(SIGTERM, RestoreAndRaise);
    std::signal(SIGHUP, RestoreAndRaise);
    g_echoOff = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // Prompt only once the echo is off, so nothing typed after it can show.
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const bool ok = ReadLine(line);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    g_echoOff = 0;
    return ok;
}

bool ReadPinLine(std::string& pin) {
    return ReadSecretLine("PIN: ", pin);
}

}  // namespace zotp::cli
