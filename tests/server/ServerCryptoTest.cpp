/*
 * Pins the results of the server's digest, one-time code, password, random and text encoding
 * helpers. Results with one right value are compared with fixed vectors or with a second
 * implementation, OpenSSL or oathtool. Salted and random output has no fixed value, so its shape,
 * its variation and its round trip through CheckPassword are tested instead.
 */
#include "ServerCrypto.h"

#include <gtest/gtest.h>

#include <set>

#include "ServerTestSupport.h"

namespace zotp::devserver {
namespace {

TEST(ServerCryptoTest, Md5Hex8MatchesKnownDigestsWithoutChangingCase) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "90015098"}, {"ABC", "902FBDD2"}, {"", "D41D8CD9"}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Md5Hex8(text), expected) << text;
}

TEST(ServerCryptoTest, CaptchaMacJoinsKeySessionAndCode) {
    const std::string key = "5A3C9E17B2D84F06A1E7C3B95D20F4E8";
    // No separator goes between the parts: the digest covers the key followed by S11234.
    EXPECT_EQ(CaptchaMac(key, "S1", "1234"), test::OpensslMd5Hex8(key + "S1" + "1234"));
    EXPECT_NE(CaptchaMac(key, "S1", "1234"), CaptchaMac(key, "S1", "1235"));
}

TEST(ServerCryptoTest, TokenKeyUpperCasesAsciiOnlyAndJoinsInOrder) {
    EXPECT_EQ(DeriveTokenKey("a", "b", "c"), "3C01BDBB26F358BAB27F267924AA2C9A");
    // Both calls hash the joined text ABC, so where one part ends and the next begins does not
    // affect the key.
    EXPECT_EQ(DeriveTokenKey("AB", "", "C"), "3C01BDBB26F358BAB27F267924AA2C9A");
    const std::string device = "8888000000008000080000800008000000000000";
    EXPECT_EQ(DeriveTokenKey("abc", device, "seed"), DeriveTokenKey("ABC", device, "seed"));
    // Bytes of 0x80 and above pass unchanged: "é" is hashed as its UTF-8 bytes.
    EXPECT_EQ(DeriveTokenKey("\xC3\xA9", "", "x"), test::OpensslTokenKey("\xC3\xA9", "", "x"));
    // C3 89 is the capital of C3 A9: upper-casing by locale or Unicode would make these two keys
    // equal.
    EXPECT_NE(DeriveTokenKey("\xC3\xA9", "", "x"), DeriveTokenKey("\xC3\x89", "", "x"));
}

TEST(ServerCryptoTest, KeyCheckValueIsMd5Hex8OfTheKeyText) {
    const std::string key = "3C01BDBB26F358BAB27F267924AA2C9A";
    // The digest covers the 32 hex characters as text, not the 16 bytes they spell.
    EXPECT_EQ(KeyCheckValue(key), test::OpensslMd5Hex8(key));
}

// RFC 4226 appendix D: HOTP of the ASCII key "12345678901234567890" at counters 0 to 9.
TEST(ServerCryptoTest, TotpCodeMatchesRfc4226Vectors) {
    const std::string key = HexUpper("12345678901234567890");
    const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                              "254676", "287922", "162583", "399871", "520489"};
    for (int counter = 0; counter < 10; ++counter) {
        EXPECT_EQ(TotpCode(key, counter), expected[counter]) << counter;
    }
}

// RFC 6238 appendix B (SHA-1, 30 s steps there): the last six digits at each step counter.
TEST(ServerCryptoTest, TotpCodeMatchesRfc6238Vectors) {
    const std::string key = HexUpper("12345678901234567890");
    const std::pair<std::int64_t, const char*> cases[] = {
        {59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
        {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
    // TotpCode takes a step counter, not a time: 59 / 30 is 1, the code of counter 1 above.
    // 1111111109 and 1111111111 lie on either side of a step boundary.
    for (const auto& [time, code] : cases)
        EXPECT_EQ(TotpCode(key, time / 30), code) << time;
}

TEST(ServerCryptoTest, TotpAcceptsOneStepEitherSideAgainstOathtool) {
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    const std::int64_t now = 1700000000;
    for (int delta = -3; delta <= 3; ++delta) {
        // Steps last 60 s, so delta * 60 moves exactly delta steps. now is 20 s into step
        // 28333333, and the codes of steps 28333332 to 28333334 must pass.
        std::optional<std::string> code = test::OathtoolCode(key, now + delta * 60);
        ASSERT_TRUE(code.has_value()) << "oathtool is needed";
        EXPECT_EQ(TotpAccepts(key, *code, now), delta >= -1 && delta <= 1) << delta;
    }
}

TEST(ServerCryptoTest, TotpRefusesMalformedCodesAndKeys) {
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    const std::string good = TotpCode(key, 1700000000 / 60);
    EXPECT_TRUE(TotpAccepts(key, good, 1700000000));
    // The last entry equals the good code as a number, so codes must be compared as text of exact
    // length.
    for (const std::string& code : {std::string(), good.substr(0, 5), good + "0", "0" + good}) {
        EXPECT_FALSE(TotpAccepts(key, code, 1700000000)) << code;
    }
    EXPECT_FALSE(TotpAccepts("XYZ", good, 1700000000));
    EXPECT_EQ(TotpCode("", 1), "");
}

TEST(ServerCryptoTest, PasswordHashIsSaltedAndChecked) {
    const std::string first = HashPassword("correct horse");
    const std::string second = HashPassword("correct horse");
    ASSERT_FALSE(first.empty());
    // Both texts still verify below, so CheckPassword must take the salt from the stored text.
    EXPECT_NE(first, second);
    EXPECT_EQ(first.find("correct"), std::string::npos);
    EXPECT_TRUE(CheckPassword("correct horse", first));
    EXPECT_TRUE(CheckPassword("correct horse", second));
    EXPECT_FALSE(CheckPassword("correct horsE", first));
    EXPECT_FALSE(CheckPassword("", first));
}

TEST(ServerCryptoTest, MalformedStoredPasswordsNeverMatch) {
    const std::string good = HashPassword("pw");
    // An empty last field matters because comparing zero bytes would match any password. The entry
    // with extra text starts with a valid hash of pw, so a parser that ignored the tail would
    // accept it.
    const std::string cases[] = {
        "",
        "pw",
        "sha1$1$00$00",
        "pbkdf2-sha256$0$00$00",
        "pbkdf2-sha256$x$00$00",
        "pbkdf2-sha256$1000$0G$00",
        "pbkdf2-sha256$1000$00$",
        good + "$extra",
    };
    for (const std::string& stored : cases)
        EXPECT_FALSE(CheckPassword("pw", stored)) << stored;
}

TEST(ServerCryptoTest, RandomValuesHaveTheirShapeAndVary) {
    std::set<std::string> sessions;
    for (int i = 0; i < 20; ++i) {
        std::string hex = RandomHex(16);
        ASSERT_EQ(hex.size(), 32u);
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        sessions.insert(hex);
        std::string digits = RandomDigits(4);
        ASSERT_EQ(digits.size(), 4u);
        EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
    }
    // Only the 16-byte values must be distinct. Four-digit codes may repeat: 20 draws from 10000
    // make 190 pairs, about a 2% chance per run.
    EXPECT_EQ(sessions.size(), 20u);
}

TEST(ServerCryptoTest, Base64MatchesRfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Base64Encode(bytes), text) << bytes;
}

TEST(ServerCryptoTest, HexDecodeTakesEitherCaseAndRefusesBadText) {
    std::string bytes;
    ASSERT_TRUE(HexDecode("0aFf", bytes));
    EXPECT_EQ(bytes, std::string("\x0A\xFF", 2));
    // Covers odd length (0, abc) and a bad second digit (0G).
    for (const char* bad : {"0", "0G", "abc", "zz"}) {
        EXPECT_FALSE(HexDecode(bad, bytes)) << bad;
    }
}

}  // namespace
}  // namespace zotp::devserver
