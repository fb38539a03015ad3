/*
 * Checks the buffer that holds PINs and keys: its page is locked in memory, shortening it clears
 * what was cut off, and moving it leaves the source empty. The locking test is skipped where the
 * system does not allow locking.
 */
#include <gtest/gtest.h>

#include <string>

#include "seal/SecretBytes.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

TEST(SecretBytes, HoldsTheTextInLockedMemory) {
    if (const std::string why = test::MemoryLockingUnavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const SecretBytes secret(std::string_view("00112233445566778899AABBCCDDEEFF"));
    ASSERT_EQ(secret.size(), 32u);
    EXPECT_EQ(secret.view(), "00112233445566778899AABBCCDDEEFF");
    EXPECT_GT(test::LockedKiBAt(secret.data()), 0) << "the secret's page is not locked";
}

TEST(SecretBytes, ShrinkWipesTheTailAndFreeEmpties) {
    SecretBytes secret(std::string_view("ABCDEFGHIJ"));
    // Taken before Shrink, since view() no longer reaches the tail afterwards. It must not be read
    // after Free.
    unsigned char* const bytes = secret.data();
    secret.Shrink(4);
    EXPECT_EQ(secret.view(), "ABCD");
    // The cut tail is still our memory (the allocation is unchanged): it must be zero.
    for (std::size_t i = 4; i < 10; ++i) {
        EXPECT_EQ(bytes[i], 0) << i;
    }
    secret.Shrink(8);  // never grows
    EXPECT_EQ(secret.size(), 4u);
    secret.Free();
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(secret.data(), nullptr);
}

TEST(SecretBytes, MovesOwnershipAndComparesWholeTexts) {
    SecretBytes first(std::string_view("pin-123456"));
    SecretBytes second = std::move(first);
    EXPECT_TRUE(first.empty());
    EXPECT_TRUE(SameSecret(second, "pin-123456"));
    // One text is a mere prefix, the next has equal length but another last character.
    EXPECT_FALSE(SameSecret(second, "pin-12345"));
    EXPECT_FALSE(SameSecret(second, "pin-123457"));
    EXPECT_TRUE(SameSecret(SecretBytes(), ""));
}

}  // namespace
}  // namespace zotp
