// The installer's payload in a sealed memory file: once sealed, nobody (this process
// included) can change its bytes, so the bytes the trust check reads are the bytes that
// run. The file is executed from its descriptor, never through a path.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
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

    // The same in steps, for a file that arrives in pieces: Open a new memory file, Append
    // each piece as it comes (nothing else holds a copy), read back any part of it with
    // ReadAt, then Seal its first `length` bytes (the rest is cut off). Each returns false
    // on a failure; after a failed step only a new Open starts again.
    bool Open();
    bool Append(std::string_view bytes);
    std::uint64_t Written() const { return m_written; }
    bool ReadAt(std::uint64_t offset, std::size_t length, std::string& bytes) const;
    bool Seal(std::uint64_t length);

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

    int m_writable = -1;  // the memory file while it is filled
    std::uint64_t m_written = 0;
    int m_fd = -1;  // read-only descriptor of the sealed memory file
    const char* m_map = nullptr;
    std::size_t m_size = 0;
};

}  // namespace zotp
