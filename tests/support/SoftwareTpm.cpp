/*
 * Runs a swtpm daemon on a Unix socket in a given folder, so tests can use a TPM 2.0 without
 * hardware. Start launches it through the shell, then waits for its process id and for a socket
 * that accepts connections. Tcti and Tool direct TPM clients to that socket. Stop, also called by
 * the destructor, ends the daemon and does nothing unless m_pid is positive.
 */
#include "support/SoftwareTpm.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace zotp::test {
namespace {

bool CanConnect(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return ok;
}

// Each quote inside closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. The shell takes everything else literally.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

template <typename Condition>
bool WaitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

SoftwareTpm::SoftwareTpm(std::filesystem::path folder) : m_folder(std::move(folder)) {}

SoftwareTpm::~SoftwareTpm() {
    Stop();
}

std::string SoftwareTpm::Tcti() const {
    return "swtpm:path=" + (m_folder / "tpm.sock").string();
}

bool SoftwareTpm::Start() {
    std::filesystem::create_directories(m_folder);
    const std::string dir = m_folder.string();
    const std::string command = "swtpm socket --tpm2 --server type=unixio,path=" + dir +
                                "/tpm.sock --ctrl type=unixio,path=" + dir +
                                "/tpm.sock.ctrl --tpmstate dir=" + dir +
                                " --flags startup-clear --daemon --pid file=" + dir + "/pid 2>" +
                                Quoted(dir + "/swtpm.err");
    if (std::system(command.c_str()) != 0) {
        m_error = "swtpm did not start (is the swtpm package installed?): " + command;
        return false;
    }
    const std::string pidFile = dir + "/pid";
    // The file is opened afresh on each try, as it may not exist yet or still be empty. Once read,
    // m_pid stays set even if the socket never answers, so Stop can still end the daemon.
    if (!WaitFor([&] {
            std::ifstream in(pidFile);
            return static_cast<bool>(in >> m_pid) && m_pid > 0;
        }) ||
        !WaitFor([&] { return CanConnect(dir + "/tpm.sock"); })) {
        m_error = "swtpm started but does not answer on " + dir + "/tpm.sock";
        return false;
    }
    return true;
}

void SoftwareTpm::Stop() {
    if (m_pid <= 0) {
        return;
    }
    // swtpm stores its state and ends on SIGTERM; it is not our child (it daemonised).
    kill(m_pid, SIGTERM);
    const int pid = m_pid;
    // Signal 0 only tests whether the process still exists; waitpid would work on children alone.
    // The wait gives up after WaitFor's 20 seconds.
    WaitFor([pid] { return kill(pid, 0) != 0; });
    m_pid = -1;
}

// The command line reaches the shell as it stands, so the caller must quote arguments that need
// it.
bool SoftwareTpm::Tool(const std::string& commandLine) const {
    const std::string command =
        "TPM2TOOLS_TCTI=" + Quoted(Tcti()) + " " + commandLine + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace zotp::test
