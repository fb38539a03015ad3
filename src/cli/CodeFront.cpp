// zentrel-otp-cli: the companion's entry. "code" runs in this program, which loads neither
// TLS nor the HTTP library, so printing a code costs what the code needs; every other
// command line goes unchanged to the full companion installed beside this file.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/ProcessHardening.h"
#include "cli/Commands.h"

namespace {

constexpr char kFullCompanion[] = "zentrel-otp-cli-full";

// The folder of this program's own file, found through the kernel rather than argv[0]
// (a link in bin or a relative start says nothing about where the programs live).
std::string OwnFolder() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
        return {};
    }
    path.resize(static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "code") == 0) {
        // The PIN and the open key pass through this process: no core dump, no tracing by
        // the same user. "code" says nothing from the catalogue, so no language is loaded.
        zotp::HardenProcess();
        return zotp::cli::RunCommandLine(std::vector<std::string>(argv, argv + argc));
    }
    const std::string folder = OwnFolder();
    if (!folder.empty()) {
        const std::string full = folder + '/' + kFullCompanion;
        execv(full.c_str(), argv);
        std::cerr << "zentrel-otp-cli: cannot start " << full << ": " << std::strerror(errno)
                  << '\n';
    } else {
        std::cerr << "zentrel-otp-cli: cannot find the folder of its own file\n";
    }
    return zotp::cli::kExitFailure;
}
