#include "cli/PinInput.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "storage/Wipe.h"

namespace zotp::cli {
namespace {

constexpr char kPrefix[] = "zentrel-otp-cli: ";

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
// rest of the input stays unread. The one buffer is large enough for the longest line
// taken, so it never grows (growing would free the old buffer unwiped).
SecretLine ReadLine(std::string& line) {
    line.reserve(kMaxSecretLineBytes + 1);
    bool any = false;
    char c = 0;
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || c == '\n') {
            any = any || n > 0;
            break;
        }
        any = true;
        // Room for the longest line and the '\r' of a "\r\n" break.
        if (line.size() > kMaxSecretLineBytes) {
            WipeString(line);
            return SecretLine::kTooLong;
        }
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.size() > kMaxSecretLineBytes) {
        WipeString(line);
        return SecretLine::kTooLong;
    }
    return any ? SecretLine::kRead : SecretLine::kEnd;
}

}  // namespace

SecretLine ReadSecretLine(const char* prompt, std::string& line) {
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
    const SecretLine read = ReadLine(line);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    g_echoOff = 0;
    return read;
}

bool ReadRequiredSecret(const char* prompt, const char* what, std::string& line) {
    const SecretLine read = ReadSecretLine(prompt, line);
    if (read == SecretLine::kRead && !line.empty()) {
        return true;
    }
    WipeString(line);
    if (read == SecretLine::kTooLong) {
        std::fprintf(stderr, "%sthe %s on standard input is longer than %zu bytes: refused\n",
                     kPrefix, what, kMaxSecretLineBytes);
    } else {
        std::fprintf(stderr, "%sno %s on standard input\n", kPrefix, what);
    }
    return false;
}

bool ReadPinLine(std::string& pin) {
    return ReadRequiredSecret("PIN: ", "PIN", pin);
}

}  // namespace zotp::cli
