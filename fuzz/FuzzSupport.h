// Shared pieces of the fuzz targets: a private scratch folder standing for the user's data
// folder, and a check that ends the run with a finding when an invariant does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zotp::fuzz {

// Creates a private scratch folder (on /dev/shm when there is one, so file writes and
// flushes cost next to nothing), points XDG_DATA_HOME and HOME at it, and removes it
// at exit. Returns the folder, ending in "/". Call once, from LLVMFuzzerInitialize.
const std::string& PrepareScratchFolder();

// The scratch folder made by PrepareScratchFolder.
const std::string& ScratchFolder();

// Replaces the file's content (plain write, no rename): the fuzz input as a file.
void WriteScratchFile(const std::string& path, const std::uint8_t* data, std::size_t size);

[[noreturn]] void Fail(const char* file, int line, const char* condition);

}  // namespace zotp::fuzz

// An invariant of the code under test; a violation is a finding, reported like a crash.
#define FUZZ_CHECK(condition)                                   \
    do {                                                        \
        if (!(condition)) {                                     \
            ::zotp::fuzz::Fail(__FILE__, __LINE__, #condition); \
        }                                                       \
    } while (false)
