#include "crypto/Digest.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "crypto/HexText.h"
#include "crypto/HmacSha1Key.h"
#include "crypto/Md5.h"
#include "crypto/SecureWipe.h"
#include "crypto/Sha1.h"
#include "crypto/Sha256.h"

namespace zotp {
namespace {

// Upper-cases the ASCII letters of eight bytes at once; every other byte, 0x80 and above
// included, passes unchanged.
inline std::uint64_t UpperAscii8(std::uint64_t bytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::uint64_t low7 = bytes & ~kHigh;
    // Per byte, without carries between bytes: high bit set from 'a' up, and above 'z'.
    const std::uint64_t fromA = low7 + (0x80 - 'a') * kOnes;
    const std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kOnes;
    const std::uint64_t lower = fromA & ~pastZ & ~bytes & kHigh;
    return bytes ^ (lower >> 2);
}

// Feeds the parts upper-cased (a-z only; bytes of 0x80 and above pass unchanged, so UTF-8
// names hash as given) through a small buffer on the stack, which is wiped at the end: the
// parts may hold the PIN, and no joined copy of them is ever made on the heap. The buffer
// is written in whole words, which the compression function then reads back at full speed.
template <typename Context>
void UpdateUpper(Context& context, std::initializer_list<const std::string*> parts) {
    unsigned char chunk[64];
    for (const std::string* part : parts) {
        const char* text = part->data();
        std::size_t left = part->size();
        while (left > 0) {
            const std::size_t take = left < sizeof(chunk) ? left : sizeof(chunk);
            std::size_t i = 0;
            for (; i + 8 <= take; i += 8) {
                std::uint64_t word;
                std::memcpy(&word, text + i, 8);
                word = UpperAscii8(word);
                std::memcpy(chunk + i, &word, 8);
            }
            for (; i < take; ++i) {
                const char c = text[i];
                chunk[i] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            }
            context.Update(chunk, take);
            text += take;
            left -= take;
        }
    }
    SecureWipe(chunk, sizeof(chunk));
}

}  // namespace

std::string Md5Hex8(const std::string& text) {
    unsigned char digest[Md5::kDigestSize];
    Md5 md5;
    md5.Update(text.data(), text.size());
    md5.Final(digest);
    return BytesToHexUpper(digest, 4);
}

std::string Sha1Hex32(const std::string& first, const std::string& second,
                      const std::string& third) {
    unsigned char digest[Sha1::kDigestSize];
    Sha1 sha1;
    UpdateUpper(sha1, {&first, &second, &third});
    sha1.Final(digest);
    std::string hex = BytesToHexUpper(digest, 16);
    SecureWipe(digest, sizeof(digest));
    return hex;
}

std::string Sha256Hex(const std::string& first, const std::string& second) {
    // The input holds the PIN and the result is a sealing key: no copy of either is left.
    unsigned char digest[Sha256::kDigestSize];
    Sha256 sha256;
    UpdateUpper(sha256, {&first, &second});
    sha256.Final(digest);
    std::string hex = BytesToHexUpper(digest, sizeof(digest));
    SecureWipe(digest, sizeof(digest));
    return hex;
}

void HmacSha1(const unsigned char key[16], const unsigned char message[8], unsigned char out[20]) {
    const HmacSha1Key keyed(key);
    keyed.Mac8(message, out);
}

}  // namespace zotp
