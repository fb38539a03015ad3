#include <gtest/gtest.h>

#include <string>

#include "storage/CurrentCredential.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

TEST(OpenKeyMemory, TheOpenKeyLiesOnLockedPagesAndStaysWhereItIs) {
    if (const std::string why = test::MemoryLockingUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    CurrentCredential.Clear();
    CurrentCredential.SetOpenKey("00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(CurrentCredential.keyHex, "00112233445566778899AABBCCDDEEFF");
    const char* const buffer = CurrentCredential.keyHex.data();
    EXPECT_GT(test::LockedKiBAt(buffer), 0) << "the open key's page is not locked";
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
