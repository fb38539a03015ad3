/*
 * Checks the AES code at two levels against answers from outside it. AesContext, which works on
 * bytes, is held to the FIPS-197 values for single blocks and key schedules; the hex functions
 * built for text are held to the same values and to OpenSSL's ECB mode. The helpers convert
 * between the forms, since the published values are lower-case text and the hex functions return
 * upper case. Bad lengths are reported differently at each level: AesContext returns an error
 * code, the hex functions return zeros. The tests share nothing but constant tables, so their
 * order does not matter.
 */
#include "crypto/Aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/AesContext.h"

namespace zotp {
namespace {

using Bytes = std::vector<unsigned char>;

// Upper case, like the output of AesEncryptHex, so the two can be compared without Lower.
std::string Hex(const Bytes& bytes) {
    std::string text;
    char pair[3];
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof(pair), "%02X", b);
        text += pair;
    }
    return text;
}

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    // The condition i + 1 < size drops an odd last digit: "ABC" gives the one byte AB. Empty text
    // gives no bytes, and a pair that does not start with a hex digit makes std::stoul throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        // The cast matters because tolower is undefined for negative values other than EOF, and
        // char may be signed.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The default stands for 32 bytes. Callers must pass 16, 24 or 32, since a shorter key would be
// read past its end as a 256-bit one.
const EVP_CIPHER* EcbCipher(std::size_t keyBytes) {
    switch (keyBytes) {
        case 16:
            return EVP_aes_128_ecb();
        case 24:
            return EVP_aes_192_ecb();
        default:
            return EVP_aes_256_ecb();
    }
}

Bytes EvpEcb(bool encrypt, const Bytes& key, const Bytes& data) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(1, EVP_CipherInit_ex(ctx, EcbCipher(key.size()), nullptr, key.data(), nullptr,
                                   encrypt ? 1 : 0));
    // With padding on, encryption would add a block, and decryption of random data would fail when
    // the padding is checked. With it off, the data must be a multiple of 16 bytes or the final
    // call fails.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // The spare block is the room EVP_CipherUpdate may ask for, and it keeps out.data() usable
    // when there is no data.
    Bytes out(data.size() + 16);
    int length = 0;
    int tail = 0;
    EXPECT_EQ(
        1, EVP_CipherUpdate(ctx, out.data(), &length, data.data(), static_cast<int>(data.size())));
    EXPECT_EQ(1, EVP_CipherFinal_ex(ctx, out.data() + length, &tail));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(length + tail));
    return out;
}

struct Vector {
    std::string key, plain, cipher;
};

// FIPS-197 Appendix C: the example vectors for the three key sizes.
const Vector kAppendixC[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(AesContextTest, BlockOperationReproducesAppendixC) {
    for (const auto& v : kAppendixC) {
        SCOPED_TRACE(v.key);
        const Bytes key = FromHex(v.key);
        const Bytes plain = FromHex(v.plain);
        const unsigned bits = static_cast<unsigned>(key.size() * 8);
        Bytes out(16);

        AesContext enc;
        ASSERT_EQ(0, enc.SetEncryptKey(key.data(), bits));
        // Rounds are key words plus 6: 16 bytes are 4 words and give 10, 24 give 12, 32 give 14.
        EXPECT_EQ(static_cast<int>(key.size() / 4 + 6), enc.rounds());
        enc.CryptBlock(AesContext::kEncrypt, plain.data(), out.data());
        EXPECT_EQ(Lower(Hex(out)), v.cipher);

        // Decryption has a key schedule of its own, so a second context is set up from the same
        // key.
        AesContext dec;
        ASSERT_EQ(0, dec.SetDecryptKey(key.data(), bits));
        const Bytes cipher = FromHex(v.cipher);
        dec.CryptBlock(AesContext::kDecrypt, cipher.data(), out.data());
        EXPECT_EQ(Lower(Hex(out)), v.plain);
    }
}

// FIPS-197 Appendix A: the key expansion examples, first and last words. Words here keep
// row 0 in the low byte, so the word a0fafe17 reads 0x17fefaa0.
TEST(AesContextTest, EncryptionScheduleReproducesAppendixA) {
    struct Case {
        std::string key;
        // One less than the number of schedule words: 10 rounds need 11 round keys of 4 words, 44
        // in all, so the last index is 43.
        int lastIndex;
        std::uint32_t firstExpanded;  // w[Nk]
        std::uint32_t last;
    };
    const Case table[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", 43, 0x17fefaa0, 0xa60c63b6},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 51, 0xf7910cfe, 0x02220001},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 59, 0x1154a39b,
         0x1e636c70},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.key);
        const Bytes key = FromHex(c.key);
        AesContext context;
        ASSERT_EQ(0, context.SetEncryptKey(key.data(), static_cast<unsigned>(key.size() * 8)));
        EXPECT_EQ(c.lastIndex + 1, (context.rounds() + 1) * 4);
        // The schedule begins with the key itself, so index key.size() / 4 is the first word that
        // was computed: 4, 6 or 8.
        EXPECT_EQ(c.firstExpanded, context.roundKeys()[key.size() / 4]);
        EXPECT_EQ(c.last, context.roundKeys()[c.lastIndex]);
    }
}

// The decryption schedule starts with the last round key and ends with the first.
TEST(AesContextTest, DecryptionScheduleIsTheReversedEncryptionSchedule) {
    const Bytes key = FromHex(kAppendixC[2].key);
    AesContext enc;
    AesContext dec;
    ASSERT_EQ(0, enc.SetEncryptKey(key.data(), 256));
    ASSERT_EQ(0, dec.SetDecryptKey(key.data(), 256));
    // 14 rounds times 4 is 56, the first word of the last round key, which ends at 59.
    const int last = enc.rounds() * 4;
    // Round keys swap places, but the four words inside each keep their order. Just the outer two
    // are compared: a schedule for the equivalent inverse cipher holds transformed words between
    // them, which would not match plain copies.
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(enc.roundKeys()[last + j], dec.roundKeys()[j]);
        EXPECT_EQ(enc.roundKeys()[j], dec.roundKeys()[last + j]);
    }
}

TEST(AesContextTest, OtherKeyLengthsAreRefused) {
    // 64 bytes are 512 bits, the largest length tried, so even a call that wrongly accepted a
    // length would read inside the buffer.
    const Bytes key(64, 0x11);
    // Values just beside 128 and 256, and 160, which is a whole number of words but no AES key
    // size.
    for (unsigned bits : {0u, 64u, 127u, 129u, 160u, 255u, 257u, 512u}) {
        AesContext context;
        EXPECT_EQ(AesContext::kInvalidKeyLength, context.SetEncryptKey(key.data(), bits)) << bits;
        EXPECT_EQ(AesContext::kInvalidKeyLength, context.SetDecryptKey(key.data(), bits)) << bits;
    }
}

TEST(AesContextTest, WipeClearsTheSchedule) {
    const Bytes key = FromHex(kAppendixC[2].key);
    AesContext context;
    ASSERT_EQ(0, context.SetEncryptKey(key.data(), 256));
    context.Wipe();
    EXPECT_EQ(0, context.rounds());
    // 60 words is the schedule of a 256-bit key, 15 round keys of 4, so the key used here had
    // filled every word checked.
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(0u, context.roundKeys()[i]) << i;
    }
}

TEST(AesHexTest, AppendixCThroughTheHexOperations) {
    for (const auto& v : kAppendixC) {
        EXPECT_EQ(Lower(AesEncryptHex(v.plain, v.key)), v.cipher);
        EXPECT_EQ(Lower(AesDecryptHex(v.cipher, v.key)), v.plain);
    }
}

// Random keys and data of many lengths, including far more than one 1024-byte buffer holds.
TEST(AesHexTest, MatchesOpenSslEcbForRandomKeysAndData) {
    // The fixed seed gives the same keys and data on each run, so a failure can be repeated.
    std::mt19937 rng(197);
    for (std::size_t keyBytes : {16u, 24u, 32u}) {
        // 64 blocks are exactly 1024 bytes and 65 go just past that; 32 blocks are 1024 hex
        // digits. 0 checks that no data gives empty text.
        for (std::size_t blocks : {0u, 1u, 2u, 3u, 31u, 32u, 64u, 65u, 200u}) {
            Bytes key(keyBytes);
            Bytes data(blocks * 16);
            for (auto& b : key) {
                b = static_cast<unsigned char>(rng());
            }
            for (auto& b : data) {
                b = static_cast<unsigned char>(rng());
            }
            SCOPED_TRACE(testing::Message() << keyBytes << " key bytes, " << blocks << " blocks");
            const std::string cipher = AesEncryptHex(Hex(data), Hex(key));
            EXPECT_EQ(Hex(EvpEcb(true, key, data)), cipher);
            // Random data is decrypted directly, not just earlier output: in ECB without padding
            // any 16 bytes are a valid block.
            EXPECT_EQ(Hex(EvpEcb(false, key, data)), AesDecryptHex(Hex(data), Hex(key)));
            EXPECT_EQ(Hex(data), AesDecryptHex(cipher, Hex(key)));
        }
    }
}

TEST(AesHexTest, WrongLengthsGiveZeroBytes) {
    const std::string key64 = kAppendixC[2].key;
    struct Case {
        std::string data, key, expected;
    };
    // Where a length is wrong, the result is zeros, as many digits as the data text had: 30 digits
    // give 30 zeros. The key must come to 16, 24 or 32 bytes, so 30, 34 and 66 digits fail with
    // 15, 17 and 33 bytes.
    const Case table[] = {
        {std::string(32, 'A'), std::string(40, '1'), std::string(32, '0')},  // 20-byte key
        {std::string(30, 'A'), key64, std::string(30, '0')},                 // 15 data bytes
        {std::string(33, 'A'), key64, "<encrypted 16 bytes>"},               // odd digit dropped
        {std::string(48, 'A'), key64, std::string(48, '0')},                 // 24 data bytes
        {"", key64, ""},
        {std::string(32, 'A'), "", std::string(32, '0')},
        {std::string(32, 'A'), std::string(30, '1'), std::string(32, '0')},
        {std::string(32, 'A'), std::string(34, '1'), std::string(32, '0')},
        {std::string(32, 'A'), std::string(66, '1'), std::string(32, '0')},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.data + " / " + c.key);
        // The marker stands for a result worked out here: 33 digits lose the odd one and must
        // encrypt like the first 32.
        const std::string expected = c.expected == "<encrypted 16 bytes>"
                                         ? AesEncryptHex(std::string(32, 'A'), key64)
                                         : c.expected;
        EXPECT_EQ(expected, AesEncryptHex(c.data, c.key));
        // The marker's expected value is an encryption, so it says nothing about what decryption
        // returns.
        if (c.expected != "<encrypted 16 bytes>") {
            EXPECT_EQ(expected, AesDecryptHex(c.data, c.key));
        }
    }
}

TEST(AesHexTest, CaseOfTheInputDoesNotMatterAndOutputIsUpperCase) {
    const std::string key = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
    const std::string data = "6bc1bee22e409f96e93d7e117393172a";
    const std::string cipher = AesEncryptHex(data, key);
    EXPECT_EQ("F3EED1BDB5D2A03C064B5A7E3DB181F8", cipher);  // SP 800-38A F.1.5
    std::string upperKey = key;
    for (char& c : upperKey) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // The key changes from lower to upper case while the data stays as it was; the decryption
    // below then takes lower-case cipher text.
    EXPECT_EQ(cipher, AesEncryptHex(data, upperKey));
    EXPECT_EQ("6BC1BEE22E409F96E93D7E117393172A", AesDecryptHex(Lower(cipher), key));
}

TEST(AesHexTest, EqualBlocksGiveEqualResultBlocks) {
    const std::string block = "00112233445566778899AABBCCDDEEFF";
    // ECB encrypts each block alone, with no chaining, so the repeated block must show up twice in
    // the result.
    const std::string cipher = AesEncryptHex(block + block, kAppendixC[0].key);
    ASSERT_EQ(64u, cipher.size());
    EXPECT_EQ(cipher.substr(0, 32), cipher.substr(32));
    EXPECT_EQ("69C4E0D86A7B0430D8CDB78070B4C55A", cipher.substr(0, 32));
}

TEST(AesHexTest, OddLastKeyDigitIsIgnored) {
    const std::string key64 = kAppendixC[2].key;
    // 65 digits still make 32 whole bytes, so the key is accepted and the added digit has no
    // effect. A 66th digit would make a 33rd byte, which the table of wrong lengths shows being
    // refused.
    EXPECT_EQ(AesEncryptHex(kAppendixC[2].plain, key64),
              AesEncryptHex(kAppendixC[2].plain, key64 + "7"));
    EXPECT_EQ(AesDecryptHex(kAppendixC[2].cipher, key64),
              AesDecryptHex(kAppendixC[2].cipher, key64 + "F"));
}

}  // namespace
}  // namespace zotp
