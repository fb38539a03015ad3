/*
 * Runs one administration command of the development server and returns its exit status: 0 for
 * success, 1 for a failure or a refused code, 2 with the usage text for a command line that fits
 * no command. The words are first split into positional words and options, then the first branch
 * whose name and word count both fit hands the work to a DevServer. init and serve come before the
 * test for an existing database, which the other commands must pass. Serving blocks until SIGINT
 * or SIGTERM arrives.
 */
#include "AdminCommand.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>

#include "DevServer.h"

namespace zotp::devserver {

namespace {

constexpr char kUsage[] =
    "usage: zentrel-otp-devserver <command> --data DIR [options]\n"
    "  init                              make DIR with its CA, certificate and database\n"
    "  add-user LOGIN [--employee NO]    add a user; the password is read from stdin\n"
    "  announce VERSION URL              announce a newer version and its download address\n"
    "  publish-installer FILE VERSION    sign FILE for VERSION, serve it and announce it\n"
    "  sign-installer FILE VERSION OUT   sign FILE for VERSION into OUT (not announced)\n"
    "  serve [--port N] [--bind ADDR]    serve HTTPS (default 127.0.0.1:8443; port 0: any)\n"
    "  verify LOGIN CODE [--at SECONDS]  check a one-time password (exit 0 and OK if accepted)\n"
    "  captcha-answer SESSIONID          print the digits of an open captcha (development aid)\n"
    "  captcha-answer --latest           the same for the newest open captcha\n"
    "  make-stale LOGIN                  give the login's enrolment a new key (for demos)\n";

// The first positional word is the command. Options are keyed with their dashes, and a switch
// holds an empty string, so its presence has to be tested with count().
struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
};

// Splits "--name value" options and "--flag" switches from positional words; nullopt on a
// dangling or unknown option.
std::optional<Arguments> Parse(const std::vector<std::string>& args) {
    // The options that take a value; a new one must be added here or Parse refuses it. Parse does
    // not check that an option belongs to the command, so "add-user bob --port 1" parses and the
    // port is ignored.
    static const char* const kKnown[] = {"--data", "--employee", "--port", "--bind", "--at"};
    Arguments parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Only a match at position 0 counts, so a word with a single dash, such as "-x", is
        // positional.
        if (word.rfind("--", 0) != 0) {
            parsed.positional.push_back(word);
            continue;
        }
        if (word == "--latest") {
            parsed.options[word] = "";
            continue;
        }
        bool known = false;
        for (const char* name : kKnown)
            known = known || word == name;
        if (!known || i + 1 >= args.size())
            return std::nullopt;
        // The next word is taken as the value whatever it looks like: "--port --bind" sets --port
        // to "--bind". A repeated option keeps its last value.
        parsed.options[word] = args[++i];
    }
    return parsed;
}

// The whole text must be one decimal number that fits: "80x", "", " 80", "+80" and overflowing
// values all give nullopt. Negative numbers pass, so callers check the range themselves.
std::optional<long long> ParseNumber(const std::string& text) {
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Reads the password from stdin without echo when it is a terminal.
std::string ReadPassword(std::istream& in, std::ostream& err) {
    // Echo is only an issue when the words really come from the process's own terminal; a pipe or
    // another stream is read as it is, without a prompt.
    const bool terminal = &in == &std::cin && ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        // Works on a copy, because the saved settings are needed to turn echo on again.
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        err << "Password: " << std::flush;
    }
    std::string password;
    // At end of input the password stays empty, which add-user refuses.
    std::getline(in, password);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        err << "\n";
    }
    // getline removes only the line feed, so a piped line ending in CR LF would otherwise leave a
    // carriage return in the password.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

// Returns the exit status 1, so a caller can print and leave in one statement.
int Fail(std::ostream& err, const std::string& text) {
    err << "error: " << text << "\n";
    return 1;
}

int Serve(DevServerOptions options, std::ostream& out, std::ostream& err) {
    // Signals are taken by sigwait below; blocked before the server's threads start so
    // that none of them is interrupted instead.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigset_t previous;
    // The caller's mask is kept and put back on both ways out of this function.
    pthread_sigmask(SIG_BLOCK, &signals, &previous);

    // Copied now because options is moved from on the next line.
    const std::string host = options.bindAddress;
    DevServer server(std::move(options));
    if (!server.Start()) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return Fail(err, server.ErrorText());
    }
    const bool v6 = host.find(':') != std::string::npos;
    out << "listening on https://" << (v6 ? "[" + host + "]" : host) << ":" << server.Port()
        << std::endl;
    int signal = 0;
    // A signal that arrived while the server was starting is still pending, as it is blocked, and
    // is taken here.
    sigwait(&signals, &signal);
    // Stops the server while the signals are still blocked; a second Ctrl+C during the shutdown
    // waits instead of ending the process halfway.
    server.Stop();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    out << "stopped" << std::endl;
    return 0;
}

}  // namespace

int RunAdminCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err) {
    std::optional<Arguments> parsed = Parse(args);
    // --data is required for every command, and the test for an empty list makes positional[0] and
    // begin() + 1 below valid.
    if (!parsed || parsed->positional.empty() || !parsed->options.count("--data")) {
        err << kUsage;
        return 2;
    }
    const std::string command = parsed->positional[0];
    // A new command needs an entry here as well as a branch below, or it is refused with the usage
    // text before its branch is reached.
    static const char* const kCommands[] = {
        "init",  "add-user", "announce",       "publish-installer", "sign-installer",
        "serve", "verify",   "captcha-answer", "make-stale"};
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
        err << kUsage;
        return 2;
    }
    const std::vector<std::string> words(parsed->positional.begin() + 1, parsed->positional.end());
    const std::filesystem::path dir = parsed->options["--data"];
    DevServerOptions options;
    options.dataDir = dir;

    // The word count is part of the match: "init extra" skips this branch and ends in the missing
    // folder error or the usage text.
    if (command == "init" && words.empty()) {
        std::string error;
        if (!DevServer::InitDataFolder(dir, error))
            return Fail(err, error);
        out << "initialised " << dir.string() << "\n";
        return 0;
    }
    if (command == "serve" && words.empty()) {
        if (parsed->options.count("--bind"))
            options.bindAddress = parsed->options["--bind"];
        options.port = 8443;
        if (parsed->options.count("--port")) {
            std::optional<long long> port = ParseNumber(parsed->options["--port"]);
            // Zero is allowed and asks for any free port.
            if (!port || *port < 0 || *port > 65535)
                return Fail(err, "bad port");
            options.port = static_cast<int>(*port);
        }
        return Serve(std::move(options), out, err);
    }
    // The remaining commands work on an existing folder and never make one.
    std::error_code ec;
    // With the error code overload, a path that cannot be examined counts as missing and does not
    // throw.
    if (!std::filesystem::exists(dir / "devserver.db", ec)) {
        return Fail(err, "no data folder at " + dir.string() + " (run init first)");
    }
    options.logRequests = false;
    DevServer server(options);
    if (command == "add-user" && words.size() == 1) {
        std::string employee =
            parsed->options.count("--employee") ? parsed->options["--employee"] : "";
        // Reading the password from the input keeps it off the command line, where the process
        // list would show it.
        std::string password = ReadPassword(in, err);
        if (password.empty())
            return Fail(err, "empty password");
        if (!server.AddUser(words[0], password, employee))
            return Fail(err, server.ErrorText());
        out << "user " << words[0] << " added\n";
        return 0;
    }
    if (command == "announce" && words.size() == 2) {
        if (!server.Announce(words[0], words[1]))
            return Fail(err, server.ErrorText());
        out << "announced " << words[0] << "\n";
        return 0;
    }
    if (command == "publish-installer" && words.size() == 2) {
        std::string urlPath;
        if (!server.PublishInstaller(words[0], words[1], urlPath))
            return Fail(err, server.ErrorText());
        out << "published " << words[1] << " at " << urlPath << "\n";
        return 0;
    }
    if (command == "sign-installer" && words.size() == 3) {
        if (!server.SignInstallerFile(words[0], words[1], words[2]))
            return Fail(err, server.ErrorText());
        out << "signed " << words[2] << " for " << words[1] << "\n";
        return 0;
    }
    if (command == "verify" && words.size() == 2) {
        // Seconds since 1970; --at replaces them, so a code can be checked as of another moment.
        std::int64_t at = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
        if (parsed->options.count("--at")) {
            std::optional<long long> given = ParseNumber(parsed->options["--at"]);
            if (!given || *given < 0)
                return Fail(err, "bad time");
            at = *given;
        }
        if (!server.VerifyCode(words[0], words[1], at)) {
            // A refusal is a result of the command, so it goes to out and not to err, but the exit
            // status is still 1.
            out << "REFUSED\n";
            return 1;
        }
        out << "OK\n";
        return 0;
    }
    const bool latest = parsed->options.count("--latest") > 0;
    // With --latest no session identifier may follow, without it exactly one must, so words[0] is
    // read only when it exists.
    if (command == "captcha-answer" && words.size() == (latest ? 0 : 1)) {
        // Captcha digits are given out only for a folder marked as development data.
        if (!server.IsDevelopmentData())
            return Fail(err, "not a development data folder");
        std::string digits = latest ? server.NewestCaptchaAnswer() : server.CaptchaAnswer(words[0]);
        if (digits.empty())
            return Fail(err, "no open captcha session");
        out << digits << "\n";
        return 0;
    }
    if (command == "make-stale" && words.size() == 1) {
        if (!server.MakeEnrolmentStale(words[0]))
            return Fail(err, "no enrolment for " + words[0]);
        out << "enrolment of " << words[0] << " is stale\n";
        return 0;
    }
    // Reached by a known command with the wrong number of words, such as "verify bob" without a
    // code.
    err << kUsage;
    return 2;
}

}  // namespace zotp::devserver
