#include "otp/OtpGenerator.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "clock/Clock.h"
#include "storage/CurrentCredential.h"

namespace zotp {
namespace {

constexpr const char* kOathtool = "/usr/bin/oathtool";

// The reference TOTP of oath-toolkit: 60-second step, six digits, key as hex.
std::string Oathtool(const std::string& keyHex, std::int64_t seconds) {
    const std::string command = std::string(kOathtool) + " --totp -s 60 -d 6 " + keyHex +
                                " --now=@" + std::to_string(seconds) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "<popen failed>";
    }
    char line[64] = {};
    const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    std::string code = read ? line : "<no output>";
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) {
        code.pop_back();
    }
    return code;
}

std::string RandomKeyHex(std::mt19937_64& rng) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string key;
    for (int i = 0; i < 32; ++i) {
        key += kDigits[rng() % 16];
    }
    return key;
}

class OtpGeneratorTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, access(kOathtool, X_OK)) << "oathtool is installed by scripts/install-deps.sh";
        SetClock(&m_clock);
    }
    void TearDown() override {
        SetClock(nullptr);
        CurrentCredential.Clear();
    }
    std::string CodeAt(const std::string& keyHex, std::int64_t seconds) {
        CurrentCredential.keyHex = keyHex;
        m_clock.Set(seconds);
        return GetOtpCode();
    }

    FixedClock m_clock{0};
};

TEST_F(OtpGeneratorTest, MatchesOathtoolAtTheMinuteBorders) {
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    const std::int64_t times[] = {0,          59,         60,         1699999979,
                                  1699999980, 1700000000, 1700000039, 1700000040,
                                  1111111109, 2000000000, 4102444800, 20000000000};
    for (std::int64_t t : times) {
        EXPECT_EQ(Oathtool(key, t), CodeAt(key, t)) << t;
    }
}

TEST_F(OtpGeneratorTest, MatchesOathtoolForRandomKeysAndTimes) {
    std::mt19937_64 rng(6238);
    for (int round = 0; round < 40; ++round) {
        const std::string key = RandomKeyHex(rng);
        const std::int64_t t = static_cast<std::int64_t>(rng() % 4000000000ULL);
        EXPECT_EQ(Oathtool(key, t), CodeAt(key, t)) << key << " at " << t;
    }
}

TEST_F(OtpGeneratorTest, LowerCaseKeyGivesTheSameCode) {
    EXPECT_EQ(CodeAt("00112233445566778899AABBCCDDEEFF", 1700000000),
              CodeAt("00112233445566778899aabbccddeeff", 1700000000));
}

TEST_F(OtpGeneratorTest, SameCodeThroughoutTheMinute) {
    const std::string key = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
    const std::string code = CodeAt(key, 1700000000);
    for (std::int64_t t = 1699999980; t <= 1700000039; ++t) {
        EXPECT_EQ(code, CodeAt(key, t)) << t;
    }
    EXPECT_EQ(ComputeOtp(key, "1b05514"), CodeAt(key, 1699999979));
    EXPECT_EQ(ComputeOtp(key, "1b05516"), CodeAt(key, 1700000040));
}

// The generator keeps the keyed HMAC state between calls: a changed key, also one that
// differs only after its first 16 bytes or only in case, must give that key's code.
TEST_F(OtpGeneratorTest, TheKeptStateFollowsEveryChangeOfKey) {
    const std::string a = "00112233445566778899AABBCCDDEEFF";
    const std::string b = "00112233445566778899AABBCCDDEEFE";  // last bit differs
    const std::string sequence[] = {a, b, a, a, b, "00112233445566778899aabbccddeeff", b};
    for (const std::string& key : sequence) {
        EXPECT_EQ(Oathtool(key, 1700000000), CodeAt(key, 1700000000)) << key;
        EXPECT_EQ(ComputeOtp(key, CounterHex(MinuteCounter(1700000000))),
                  OtpCodeForStep(MinuteCounter(1700000000)));
    }
    // Clearing the credential (logout) drops the kept state; the next key starts afresh.
    CurrentCredential.Clear();
    EXPECT_EQ(Oathtool(b, 1700000040), CodeAt(b, 1700000040));
}

// A key the strict decoder cannot take in full leaves the undecoded bytes zero.
TEST_F(OtpGeneratorTest, ImperfectKeysActAsTheirDecodedBytes) {
    const std::string zero(32, '0');
    struct Case {
        std::string keyHex;
        std::string actsAs;
    };
    const Case table[] = {
        {"", zero},
        {"0011223", zero},                                         // odd length: refused whole
        {"0102", "01020000000000000000000000000000"},              // short
        {"00112233-4556677", "00112233000000000000000000000000"},  // stops at the bad pair
        {"00112233445566778899AABBCCDDEEFF0011223344",
         "00112233445566778899AABBCCDDEEFF"},  // only 16 bytes enter the HMAC
        {"00112233445566778899AABBCCDDEEFF" + std::string(400, 'A'),
         "00112233445566778899AABBCCDDEEFF"},  // longer than any fixed buffer
    };
    for (const auto& c : table) {
        EXPECT_EQ(Oathtool(c.actsAs, 1700000000), CodeAt(c.keyHex, 1700000000)) << c.keyHex;
    }
}

TEST(MinuteCounterTest, Table) {
    const std::pair<std::int64_t, std::uint32_t> table[] = {
        {0, 0},
        {59, 0},
        {60, 1},
        {1699999979, 28333332},
        {1699999980, 28333333},
        {1700000000, 28333333},
        {1700000039, 28333333},
        {1700000040, 28333334},
        {60LL * 4294967295LL, 4294967295u},
        {60LL * 4294967296LL, 0},  // only the low 32 bits are kept
        {60LL * 4294967301LL + 59, 5},
    };
    for (const auto& [seconds, counter] : table) {
        EXPECT_EQ(counter, MinuteCounter(seconds)) << seconds;
    }
}

TEST(CounterHexTest, LowerCaseWithoutLeadingZeros) {
    EXPECT_EQ("1b05515", CounterHex(28333333));
    EXPECT_EQ("0", CounterHex(0));
    EXPECT_EQ("ffffffff", CounterHex(0xFFFFFFFFu));
    EXPECT_EQ("a", CounterHex(10));
}

TEST(ComputeOtpTest, CounterIsFilledToSixteenDigits) {
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    EXPECT_EQ(ComputeOtp(key, "0000000001b05515"), ComputeOtp(key, "1b05515"));
    EXPECT_EQ(ComputeOtp(key, "0000000001B05515"), ComputeOtp(key, "1b05515"));
    EXPECT_NE(ComputeOtp(key, "1b05516"), ComputeOtp(key, "1b05515"));
}

// The HMAC message is the counter as eight bytes, most significant first.
TEST(ComputeOtpTest, HmacMessageIsTheBigEndianCounter) {
    const unsigned char key[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const unsigned char message[8] = {0, 0, 0, 0, 0x01, 0xB0, 0x55, 0x15};
    unsigned char digest[20];
    unsigned int size = 0;
    ASSERT_NE(nullptr, HMAC(EVP_sha1(), key, 16, message, 8, digest, &size));
    EXPECT_EQ(TruncateToCode(digest, size),
              ComputeOtp("00112233445566778899AABBCCDDEEFF", "1b05515"));
}

std::vector<unsigned char> CountingDigest(unsigned char first, std::size_t length) {
    std::vector<unsigned char> digest(length);
    for (std::size_t i = 0; i < length; ++i) {
        digest[i] = static_cast<unsigned char>(first + i);
    }
    return digest;
}

TEST(TruncateToCodeTest, Examples) {
    // 0x80..0x93: offset 3, 0x03848586 = 59016582.
    const auto counting = CountingDigest(0x80, 20);
    EXPECT_EQ("016582", TruncateToCode(counting.data(), counting.size()));

    // RFC 4226 section 5.4: offset 10, 0x50ef7f19 = 1357872921.
    const unsigned char rfc[20] = {0x1f, 0x86, 0x98, 0x69, 0x0e, 0x02, 0xca, 0x16, 0x61, 0x85,
                                   0x50, 0xef, 0x7f, 0x19, 0xda, 0x8e, 0x94, 0x5b, 0x55, 0x5a};
    EXPECT_EQ("872921", TruncateToCode(rfc, 20));
}

TEST(TruncateToCodeTest, OffsetsAtBothEndsAndLeadingZeros) {
    unsigned char digest[20] = {};
    digest[15] = 0x00;
    digest[18] = 0x07;
    digest[19] = 0x0F;  // offset 15: bytes 15 to 18
    EXPECT_EQ("000007", TruncateToCode(digest, 20));

    unsigned char high[20] = {0xFF, 0xFF, 0xFF, 0xFF};
    high[19] = 0xA0;  // offset 0: bytes 0 to 3, top bit cleared: 0x7FFFFFFF
    EXPECT_EQ("483647", TruncateToCode(high, 20));
}

TEST(TruncateToCodeTest, Lengths) {
    const auto big = CountingDigest(0x00, 261);
    EXPECT_EQ("", TruncateToCode(big.data(), 261));
    // 260 bytes: the last byte 0x03 points at bytes 3 to 6.
    EXPECT_EQ("595078", TruncateToCode(big.data(), 260));
    EXPECT_EQ("", TruncateToCode(big.data(), 0));
    EXPECT_EQ("", TruncateToCode(nullptr, 20));
    // A short digest whose last byte points past its end is refused, not read beyond.
    const unsigned char shortDigest[5] = {1, 2, 3, 4, 0x02};
    EXPECT_EQ("", TruncateToCode(shortDigest, 5));
    const unsigned char fits[5] = {0, 0, 0, 0x01, 0x01};  // offset 1: bytes 1 to 4
    EXPECT_EQ("000257", TruncateToCode(fits, 5));
}

}  // namespace
}  // namespace zotp
