/*
 * Checks the digests and the keyed SHA-1 code by computing the same result with OpenSSL, or by
 * comparing with fixed tables. The raw contexts are fed whole or in pieces through Update and
 * Final, and their bytes are compared directly. The text functions return hex, so the OpenSSL
 * digest is first cut to the length they keep and printed by Hex. Random inputs come from
 * generators with fixed seeds, so a failure repeats on the next run.
 */
#include "crypto/Digest.h"
#include "crypto/HmacSha1Key.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/Sha256.h"

namespace zotp {
namespace {

using Bytes = std::vector<unsigned char>;

// Prints upper-case digits, two for each byte, so 0x0A becomes "0A". Callers pass a length below
// the digest size to get the shortened forms: 4 bytes for Md5Hex8 and 16 for Sha1Hex32.
std::string Hex(const unsigned char* data, std::size_t length) {
    std::string text;
    // Two digits and the terminating zero that snprintf writes.
    char pair[3];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof(pair), "%02X", data[i]);
        text += pair;
    }
    return text;
}

// Keeps the low 8 bits of each draw. The generator is taken by reference and advances, so adding
// or reordering calls in a test changes all the data drawn after them.
Bytes RandomBytes(std::mt19937& rng, std::size_t length) {
    Bytes bytes(length);
    for (auto& b : bytes) {
        b = static_cast<unsigned char>(rng());
    }
    return bytes;
}

// The buffer starts at the largest size OpenSSL may write and is then cut to the real one, so
// comparing two vectors also compares the digest lengths.
Bytes EvpDigest(const EVP_MD* md, const unsigned char* data, std::size_t length) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    EXPECT_EQ(1, EVP_Digest(data, length, out.data(), &size, md, nullptr));
    out.resize(size);
    return out;
}

template <typename Context>
Bytes OneShot(const unsigned char* data, std::size_t length) {
    Bytes out(Context::kDigestSize);
    Context context;
    context.Update(data, length);
    context.Final(out.data());
    return out;
}

// Feeds the data in pieces of a given size, to exercise the block buffer.
template <typename Context>
Bytes Pieces(const Bytes& data, std::size_t piece) {
    Bytes out(Context::kDigestSize);
    Context context;
    for (std::size_t offset = 0; offset < data.size(); offset += piece) {
        // The last piece is cut to what is left: 300 bytes in pieces of 127 go in as 127, 127 and
        // 46.
        context.Update(data.data() + offset, std::min(piece, data.size() - offset));
    }
    context.Final(out.data());
    return out;
}

// Every length from 0 to 300 bytes, which crosses the padding borders at 55/56 and the
// block borders at 63/64/65 several times.
TEST(DigestTest, RawDigestsMatchOpenSslForEveryLengthUpTo300) {
    std::mt19937 rng(1321);
    for (std::size_t length = 0; length <= 300; ++length) {
        // At length 0 the vector's data() may be null, so Update has to accept a null pointer
        // together with a zero length.
        const Bytes data = RandomBytes(rng, length);
        SCOPED_TRACE(length);
        EXPECT_EQ(EvpDigest(EVP_md5(), data.data(), length), OneShot<Md5>(data.data(), length));
        EXPECT_EQ(EvpDigest(EVP_sha1(), data.data(), length), OneShot<Sha1>(data.data(), length));
        EXPECT_EQ(EvpDigest(EVP_sha256(), data.data(), length),
                  OneShot<Sha256>(data.data(), length));
    }
}

TEST(DigestTest, PiecewiseUpdatesGiveTheOneShotDigest) {
    std::mt19937 rng(180);
    const Bytes data = RandomBytes(rng, 300);
    // The sizes lie around the 64-byte block and the 56-byte padding border. Pieces of 64 stay
    // aligned to the blocks, while 63 and 65 shift the fill of the buffer by one byte with each
    // call.
    for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(EvpDigest(EVP_md5(), data.data(), data.size()), Pieces<Md5>(data, piece));
        EXPECT_EQ(EvpDigest(EVP_sha1(), data.data(), data.size()), Pieces<Sha1>(data, piece));
        EXPECT_EQ(EvpDigest(EVP_sha256(), data.data(), data.size()), Pieces<Sha256>(data, piece));
    }
}

// A finished context may take a new message once Init has run. The digest of "abc" would differ if
// the four earlier bytes, their count or the old chaining state survived.
TEST(DigestTest, ContextIsReusableAfterInit) {
    const unsigned char abc[] = {'a', 'b', 'c'};
    Sha1 sha1;
    Bytes first(20), second(20);
    sha1.Update("junk", 4);
    sha1.Final(first.data());
    sha1.Init();
    sha1.Update(abc, 3);
    sha1.Final(second.data());
    EXPECT_EQ(EvpDigest(EVP_sha1(), abc, 3), second);
}

// The result is the first four digest bytes as eight hex digits. "abc" and "ABC" have different
// values because this function hashes the text as given, unlike the SHA text functions.
TEST(DigestTest, Md5Hex8Table) {
    const std::pair<std::string, std::string> table[] = {
        {"abc", "90015098"},
        {"ABC", "902FBDD2"},  // no change of case
        {"", "D41D8CD9"},
        {"message digest", "F96B697D"},
    };
    for (const auto& [input, expected] : table) {
        EXPECT_EQ(expected, Md5Hex8(input)) << input;
    }
}

// The three parts are joined without a separator and upper-cased, so the first three rows all hash
// "ABC". Of the 20 digest bytes only the first 16 are kept, which gives 32 digits.
TEST(DigestTest, Sha1Hex32Table) {
    struct Case {
        std::string first, second, third, expected;
    };
    const Case table[] = {
        {"a", "b", "c", "3C01BDBB26F358BAB27F267924AA2C9A"},
        {"AB", "", "C", "3C01BDBB26F358BAB27F267924AA2C9A"},
        {"", "", "abc", "3C01BDBB26F358BAB27F267924AA2C9A"},
        {"", "", "", "DA39A3EE5E6B4B0D3255BFEF95601890"},
    };
    for (const auto& c : table) {
        EXPECT_EQ(c.expected, Sha1Hex32(c.first, c.second, c.third))
            << c.first << "|" << c.second << "|" << c.third;
    }
}

// All 32 digest bytes are kept here. Both splits of the text hash "ABC", and two empty parts give
// the digest of the empty message.
TEST(DigestTest, Sha256HexTable) {
    EXPECT_EQ("B5D4045C3F466FA91FE2CC6ABE79232A1A57CDF104F7A26E716E0A1E2789DF78",
              Sha256Hex("ab", "c"));
    EXPECT_EQ("B5D4045C3F466FA91FE2CC6ABE79232A1A57CDF104F7A26E716E0A1E2789DF78",
              Sha256Hex("A", "bC"));
    EXPECT_EQ("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855",
              Sha256Hex("", ""));
}

// Only a-z are upper-cased: UTF-8 bytes and every other byte pass unchanged, and the
// whole length is hashed, zero bytes included.
TEST(DigestTest, TextShapesUpperCaseOnlyAsciiLettersAndHashTheWholeLength) {
    const std::string name = "zh\xC3\xA4ng\xE5\xBC\xA0{~}";  // "zhäng张{~}"
    const std::string upper = "ZH\xC3\xA4NG\xE5\xBC\xA0{~}";
    const auto* up = reinterpret_cast<const unsigned char*>(upper.data());
    EXPECT_EQ(Hex(EvpDigest(EVP_sha1(), up, upper.size()).data(), 16), Sha1Hex32(name, "", ""));
    EXPECT_EQ(Hex(EvpDigest(EVP_sha256(), up, upper.size()).data(), 32), Sha256Hex(name, ""));

    // The length is given because a string built from the bare literal would end at the zero byte
    // and hold only "a".
    const std::string withZero("a\0b", 3);
    const std::string withZeroUpper("A\0B", 3);
    const auto* z = reinterpret_cast<const unsigned char*>(withZeroUpper.data());
    EXPECT_EQ(Hex(EvpDigest(EVP_sha256(), z, 3).data(), 32), Sha256Hex(withZero, ""));
    const auto* raw = reinterpret_cast<const unsigned char*>(withZero.data());
    // The expected MD5 is taken over the text as given, not its upper-case form.
    EXPECT_EQ(Hex(EvpDigest(EVP_md5(), raw, 3).data(), 4), Md5Hex8(withZero));
}

// Every byte value at every position of an eight-byte word (the letters are upper-cased
// eight at a time), with the neighbours of the letter ranges in both halves of the byte
// range: '`', 'a', 'z', '{' and 0xE0, 0xE1, 0xFA, 0xFB, which share their low seven bits.
TEST(DigestTest, TextShapesUpperCaseEveryByteValueAtEveryWordPosition) {
    std::string all;
    for (int value = 0; value < 256; ++value) {
        all += static_cast<char>(value);
    }
    // The leading letters move the 256 values through all eight word positions: 'a' is value 97,
    // at position 1 without a shift and at position 4 with a shift of 3.
    for (std::size_t shift = 0; shift < 8; ++shift) {
        const std::string first = std::string(shift, 'q') + all;
        std::string upper = first;
        for (char& c : upper) {
            // The range is tested by hand so that the locale has no say. Bytes above 0x7F fail it
            // whether char is signed or not.
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        const auto* u = reinterpret_cast<const unsigned char*>(upper.data());
        SCOPED_TRACE(shift);
        EXPECT_EQ(Hex(EvpDigest(EVP_sha256(), u, upper.size()).data(), 32), Sha256Hex(first, ""));
        // Here the text is the middle part, so that argument's path is covered as well.
        EXPECT_EQ(Hex(EvpDigest(EVP_sha1(), u, upper.size()).data(), 16), Sha1Hex32("", first, ""));
    }
}

TEST(DigestTest, TextShapesMatchOpenSslOverRandomInputs) {
    std::mt19937 rng(4);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 69, so either part may be empty or longer than a block, and the
        // joined text reaches up to 138 bytes.
        const Bytes a = RandomBytes(rng, rng() % 70);
        const Bytes b = RandomBytes(rng, rng() % 70);
        const std::string first(a.begin(), a.end());
        const std::string second(b.begin(), b.end());
        std::string joined = first + second;
        for (char& c : joined) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 32);
            }
        }
        const auto* j = reinterpret_cast<const unsigned char*>(joined.data());
        const auto* f = reinterpret_cast<const unsigned char*>(first.data());
        EXPECT_EQ(Hex(EvpDigest(EVP_md5(), f, first.size()).data(), 4), Md5Hex8(first));
        EXPECT_EQ(Hex(EvpDigest(EVP_sha1(), j, joined.size()).data(), 16),
                  Sha1Hex32(first, "", second));
        EXPECT_EQ(Hex(EvpDigest(EVP_sha256(), j, joined.size()).data(), 32),
                  Sha256Hex(first, second));
    }
}

// Mac8 must leave the keyed state as it found it, or the second of the 20 messages under a key
// would already differ. SetKey must in turn replace all that the previous key left behind.
TEST(DigestTest, OneKeyedStateServesManyMessagesAndIsReKeyed) {
    std::mt19937 rng(2105);
    HmacSha1Key keyed;
    for (int key = 0; key < 20; ++key) {
        const Bytes keyBytes = RandomBytes(rng, 16);
        keyed.SetKey(keyBytes.data());
        for (int round = 0; round < 20; ++round) {
            const Bytes message = RandomBytes(rng, 8);
            unsigned char expected[20];
            unsigned int size = 0;
            // HMAC returns null on failure and the expected bytes would then be unset, so the test
            // stops here instead of comparing them.
            ASSERT_NE(nullptr,
                      HMAC(EVP_sha1(), keyBytes.data(), 16, message.data(), 8, expected, &size));
            unsigned char actual[20];
            // No lengths are passed: the message is 8 bytes, and the output needs room for 20.
            keyed.Mac8(message.data(), actual);
            EXPECT_EQ(Hex(expected, 20), Hex(actual, 20)) << key << "/" << round;
        }
    }
}

// The free function takes the key with each call, so this covers 500 independent pairs of a
// 16-byte key and an 8-byte message.
TEST(DigestTest, HmacSha1MatchesOpenSsl) {
    std::mt19937 rng(2104);
    for (int round = 0; round < 500; ++round) {
        const Bytes key = RandomBytes(rng, 16);
        const Bytes message = RandomBytes(rng, 8);
        unsigned char expected[20];
        unsigned int size = 0;
        ASSERT_NE(nullptr, HMAC(EVP_sha1(), key.data(), 16, message.data(), 8, expected, &size));
        ASSERT_EQ(20u, size);
        unsigned char actual[20];
        HmacSha1(key.data(), message.data(), actual);
        EXPECT_EQ(Hex(expected, 20), Hex(actual, 20)) << round;
    }
}

}  // namespace
}  // namespace zotp
