// The installer's payload in a sealed memory file: once sealed, nobody (this process
// included) can change its bytes, so the bytes the trust check reads are the bytes that
// run. The file is executed from its descriptor, never through a path.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace zotp {

class SealedInstaller {
public:
    SealedInstaller() = default;
    ~SealedInstaller();
    SealedInstaller(SealedInstaller&& other) noexcept;
    SealedInstaller& operator=(SealedInstaller&& other) noexcept;
    SealedInstaller(const SealedInstaller&) = delete;
    SealedInstaller& operator=(const SealedInstaller&) = delete;

    // Copies payload into a new memory file, seals it against every change and maps it
    // read-only. False (and nothing held) on any failure.
    bool Create(std::string_view payload);
    bool IsValid() const { return m_fd >= 0; }

    // The sealed bytes, read back from the memory file itself.
    std::string_view Bytes() const;

    // Starts the sealed file as a new process (no arguments, the program's environment).
    // Returns its process id, or -1 when it could not be started (errno-like reason in
    // startError).
    pid_t Start(int& startError) const;

    // Waits until the process ends; its exit status (128 + signal for a signal), or -1.
    static int Wait(pid_t pid);

private:
    void Reset();

    int m_fd = -1;  // read-only descriptor of the sealed memory file
    const char* m_map = nullptr;
    std::size_t m_size = 0;
};

}  // namespace zotp
