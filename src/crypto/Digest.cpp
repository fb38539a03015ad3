#include "crypto/Digest.h"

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

// Joins into one buffer of the final size, so no reallocation leaves a copy of the
// (possibly secret) parts behind in freed memory.
std::string Join(std::initializer_list<const std::string*> parts) {
    std::size_t size = 0;
    for (const std::string* part : parts) {
        size += part->size();
    }
    std::string joined;
    joined.reserve(size);
    for (const std::string* part : parts) {
        joined += *part;
    }
    return joined;
}

// Only a-z change; bytes of 0x80 and above pass unchanged, so UTF-8 names hash as given.
void UpperAsciiInPlace(std::string& text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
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
    std::string joined = Join({&first, &second, &third});
    UpperAsciiInPlace(joined);
    unsigned char digest[Sha1::kDigestSize];
    Sha1 sha1;
    sha1.Update(joined.data(), joined.size());
    sha1.Final(digest);
    SecureWipe(joined.data(), joined.size());
    const std::string hex = BytesToHexUpper(digest, 16);
    SecureWipe(digest, sizeof(digest));
    return hex;
}

std::string Sha256Hex(const std::string& first, const std::string& second) {
    // The input holds the PIN and the result is a sealing key: wipe both copies.
    std::string joined = Join({&first, &second});
    UpperAsciiInPlace(joined);
    unsigned char digest[Sha256::kDigestSize];
    Sha256 sha256;
    sha256.Update(joined.data(), joined.size());
    sha256.Final(digest);
    SecureWipe(joined.data(), joined.size());
    const std::string hex = BytesToHexUpper(digest, sizeof(digest));
    SecureWipe(digest, sizeof(digest));
    return hex;
}

void HmacSha1(const unsigned char key[16], const unsigned char message[8], unsigned char out[20]) {
    const HmacSha1Key keyed(key);
    keyed.Mac8(message, out);
}

}  // namespace zotp
