#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "storage/CurrentCredential.h"

namespace zotp {
namespace {

// The "Locked:" size (kB) of the mapping of /proc/self/smaps that holds the address.
long LockedKiBAt(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= at && at < to;
            continue;
        }
        if (inside && line.rfind("Locked:", 0) == 0) {
            return std::stol(line.substr(7));
        }
    }
    return -1;
}

TEST(OpenKeyMemory, TheOpenKeyLiesOnLockedPagesAndStaysWhereItIs) {
    CurrentCredential.Clear();
    CurrentCredential.SetOpenKey("00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(CurrentCredential.keyHex, "00112233445566778899AABBCCDDEEFF");
    const char* const buffer = CurrentCredential.keyHex.data();
    EXPECT_GT(LockedKiBAt(buffer), 0) << "the open key's page is not locked";
    // A second key goes into the same buffer: no unwiped copy is left behind elsewhere.
    CurrentCredential.SetOpenKey("F0E1D2C3B4A5968778695A4B3C2D1E0F");
    EXPECT_EQ(CurrentCredential.keyHex.data(), buffer);
    EXPECT_EQ(CurrentCredential.keyHex, "F0E1D2C3B4A5968778695A4B3C2D1E0F");
    CurrentCredential.WipeOpenKey();
    EXPECT_TRUE(CurrentCredential.keyHex.empty());
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(buffer[i], '\0') << i;  // the buffer is still ours: wiped, not only emptied
    }
    CurrentCredential.Clear();
}

}  // namespace
}  // namespace zotp
