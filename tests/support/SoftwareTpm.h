// A software TPM (swtpm) for tests: started in a folder of the test's own on a Unix
// socket, reached through tss2's swtpm TCTI, stopped at the end. Its state stays in the
// folder, so a stopped TPM starts again as the same TPM.
#pragma once

#include <filesystem>
#include <string>

namespace zotp::test {

class SoftwareTpm {
public:
    explicit SoftwareTpm(std::filesystem::path folder);
    ~SoftwareTpm();
    SoftwareTpm(const SoftwareTpm&) = delete;
    SoftwareTpm& operator=(const SoftwareTpm&) = delete;

    // Starts swtpm and waits until it answers; false (with the reason in error()) when
    // swtpm is missing or does not start.
    bool Start();
    void Stop();
    const std::string& error() const { return m_error; }

    // The TCTI configuration of this TPM.
    std::string Tcti() const;
    // Runs a tpm2-tools command (for example "tpm2_clear") against this TPM; true when it
    // exits with 0.
    bool Tool(const std::string& commandLine) const;

private:
    std::filesystem::path m_folder;
    int m_pid = -1;
    std::string m_error;
};

}  // namespace zotp::test
