// zentrel-otp-cli: the companion's entry. "code" runs in this program, which loads neither
// TLS, the HTTP library, the JSON library, the TPM's stack nor the shared C++ runtime, so
// printing a code costs what the code needs; every other command line, and "code" with a
// config.json of a shape only the JSON library reads or with a tpm slot, goes unchanged to
// the full companion installed beside this file.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "pin/PinSlots.h"
#include "process/ProcessHardening.h"
#include "seal/TpmSeal.h"
#include "storage/ParamEx.h"
#include "storage/ParamExParts.h"

namespace {

constexpr char kFullCompanion[] = "zentrel-otp-cli-full";

char** g_argv = nullptr;
// Whether a config.json the strict reader refuses may still go to the full companion:
// only until this program starts reading the PIN from standard input.
bool g_mayHandOver = false;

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

// Runs the full companion with this program's command line; returns only when it cannot.
int RunFullCompanion(char** argv) {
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

}  // namespace

namespace zotp {

// This program's own reader of a config.json that the strict reader refused (comments,
// numbers, nesting...): the full companion reads it with the JSON library, exactly as
// the desktop program does. After the PIN has been read the file counts as damaged
// (another program changed it meanwhile).
bool ReadConfigTextLeniently(std::string_view, CParamEx&) {
    if (g_mayHandOver) {
        std::exit(RunFullCompanion(g_argv));
    }
    return false;
}

// This program writes nothing: a file in a weaker kind than the policy asks for is sealed
// again by the next unlock of the desktop program or the full companion.
void MigrateKeyProtection(const CParamEx&, const std::string&, const SecretBytes&) {}

// A tpm slot goes to the full companion before the PIN is read (see main); one met here
// appeared after that, while this program was reading the PIN.
SealResult OpenTpmKey(const ProtectedSlot&, std::string_view, const std::string&, SecretBytes&) {
    return {SealStatus::TpmUnavailable};
}

}  // namespace zotp

int main(int argc, char** argv) {
    g_argv = argv;
    if (argc >= 2 && std::strcmp(argv[1], "code") == 0) {
        // The PIN and the open key pass through this process: no core dump, no tracing by
        // the same user. "code" says nothing from the catalogue, so no language is loaded.
        zotp::HardenProcess();
        g_mayHandOver = true;
        zotp::CParamEx probe;
        probe.LoadConfig();
        g_mayHandOver = false;
        // The TPM's stack stays out of this program: the full companion opens tpm slots.
        if (probe.protectedSlot && probe.protectedSlot->kind == zotp::kKindTpm) {
            return RunFullCompanion(argv);
        }
        return zotp::cli::RunCommandLine(std::vector<std::string>(argv, argv + argc));
    }
    return RunFullCompanion(argv);
}
