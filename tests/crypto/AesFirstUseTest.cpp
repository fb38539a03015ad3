// Runs in a process of its own, so the AES tables are built here for the first time,
// by several threads at once.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "crypto/Aes.h"

namespace zotp {
namespace {

TEST(AesFirstUseTest, ConcurrentFirstCallsAllSeeCompleteTables) {
    const std::string key = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
    const std::string plain = "00112233445566778899AABBCCDDEEFF";
    const std::string cipher = "8EA2B7CA516745BFEAFC49904B496089";
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::string> encrypted(kThreads);
    std::vector<std::string> decrypted(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            if (i % 2 == 0) {
                encrypted[i] = AesEncryptHex(plain, key);
                decrypted[i] = AesDecryptHex(cipher, key);
            } else {
                decrypted[i] = AesDecryptHex(cipher, key);
                encrypted[i] = AesEncryptHex(plain, key);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(cipher, encrypted[i]) << i;
        EXPECT_EQ(plain, decrypted[i]) << i;
    }
}

}  // namespace
}  // namespace zotp
