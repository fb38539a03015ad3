/*
 * Supplies the server's hashing, one-time codes, random values and text encodings, on top of
 * OpenSSL. Digests and random bytes mostly leave as uppercase hex, and keys are passed around in
 * that form until TotpCode decodes them. Functions that return text report failure with an empty
 * string, so callers test for empty before using or storing a result. HashPassword and
 * CheckPassword share one record format and must be changed together.
 */
#include "ServerCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <charconv>

namespace zotp::devserver {

namespace {

constexpr int kPbkdf2Iterations = 100000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Returns raw digest bytes, not hex, and empty text when OpenSSL fails.
std::string Digest(const EVP_MD* md, const std::string& text) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), out, &len, md, nullptr) != 1)
        return {};
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string Pbkdf2(const std::string& password, const std::string& salt, int iterations) {
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        return {};
    }
    return out;
}

// Keeps empty parts, so "a$b$" gives three parts, the last one empty. CheckPassword relies on this
// to count the separators exactly.
std::vector<std::string> SplitDollar(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t pos = text.find('$', start);
        parts.push_back(text.substr(start, pos - start));
        if (pos == std::string::npos)
            return parts;
        start = pos + 1;
    }
}

}  // namespace

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string HexUpper(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes are taken as unsigned char: a negative char would make a negative index after the
    // shift.
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

// bytes is assigned only on success, so a failed decode leaves the caller's value alone. Both
// letter cases are accepted, and empty hex succeeds with empty bytes. "4F" gives 4 * 16 + 15 = 79.
bool HexDecode(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0)
        return false;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexValue(hex[i]);
        int lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    bytes = std::move(out);
    return true;
}

// Changes only a to z, independent of the locale; other bytes, such as those of UTF-8 letters,
// pass through.
std::string AsciiUpper(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Eight hex digits are the first 4 of the digest's 16 bytes. If the digest failed, the result is
// empty.
std::string Md5Hex8(const std::string& text) {
    return HexUpper(Digest(EVP_md5(), text)).substr(0, 8);
}

std::string CaptchaMac(const std::string& clientKey, const std::string& sessionId,
                       const std::string& captchaCode) {
    return Md5Hex8(clientKey + sessionId + captchaCode);
}

std::string DeriveTokenKey(const std::string& login, const std::string& deviceId,
                           const std::string& seed) {
    // The joined text is uppercased before hashing, so the letter case of login, device id and
    // seed does not affect the key. The 32 hex digits kept are 16 of the 20 SHA-1 bytes.
    return HexUpper(Digest(EVP_sha1(), AsciiUpper(login + deviceId + seed))).substr(0, 32);
}

// Hashes the hex text itself, not the bytes it stands for, so the other side must use uppercase
// hex too.
std::string KeyCheckValue(const std::string& tokenKeyHex) {
    return Md5Hex8(tokenKeyHex);
}

std::string TotpCode(const std::string& keyHex, std::int64_t step) {
    std::string key;
    if (!HexDecode(keyHex, key) || key.empty() || step < 0)
        return {};
    unsigned char counter[8];
    auto value = static_cast<std::uint64_t>(step);
    // The step goes in as eight bytes, most significant first; step 258 ends in the bytes 1 and 2.
    for (int i = 7; i >= 0; --i) {
        counter[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), counter, sizeof counter, mac,
             &macLen) == nullptr ||
        macLen != 20) {
        return {};
    }
    // The low four bits of the last byte choose where to read. The offset is at most 15, so the
    // four bytes end at index 18 at the latest, inside the 20-byte MAC. The 0x7F mask drops the
    // top bit, leaving a 31-bit number.
    int offset = mac[19] & 0x0F;
    std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                           (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                           (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                           static_cast<std::uint32_t>(mac[offset + 3]);
    std::string digits = std::to_string(binary % 1000000);
    // Leading zeros are restored, as 1000042 % 1000000 is 42 and must become "000042".
    return std::string(6 - digits.size(), '0') + digits;
}

bool TotpAccepts(const std::string& keyHex, const std::string& code, std::int64_t utcSeconds) {
    if (code.size() != 6 || utcSeconds < 0)
        return false;
    // Steps last 60 seconds, and the neighbouring ones are accepted too. At second 125 the step is
    // 2, so codes of steps 1 to 3 pass, covering seconds 60 to 239. In the first minute the step
    // before is -1, for which TotpCode returns empty text that is skipped below.
    std::int64_t step = utcSeconds / 60;
    for (std::int64_t delta = -1; delta <= 1; ++delta) {
        std::string expected = TotpCode(keyHex, step + delta);
        if (!expected.empty() && CRYPTO_memcmp(expected.data(), code.data(), 6) == 0)
            return true;
    }
    return false;
}

// The result has two characters per byte, so 16 bytes give 32 hex digits.
std::string RandomHex(std::size_t bytes) {
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
        return {};
    }
    return HexUpper(raw);
}

// A failed draw discards the digits collected so far, so the caller gets either the full count or
// nothing.
std::string RandomDigits(std::size_t count) {
    std::string out;
    while (out.size() < count) {
        unsigned char b = 0;
        if (RAND_bytes(&b, 1) != 1)
            return {};
        // 250 is the largest multiple of 10 below 256: rejecting the rest keeps digits uniform.
        if (b < 250)
            out.push_back(static_cast<char>('0' + b % 10));
    }
    return out;
}

std::string HashPassword(const std::string& password) {
    std::string salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        return {};
    std::string hash = Pbkdf2(password, salt, kPbkdf2Iterations);
    if (hash.empty())
        return {};
    // The iteration count and salt are stored with the hash because CheckPassword reads both from
    // the record. Raising kPbkdf2Iterations therefore leaves older records usable.
    return "pbkdf2-sha256$" + std::to_string(kPbkdf2Iterations) + "$" + HexUpper(salt) + "$" +
           HexUpper(hash);
}

bool CheckPassword(const std::string& password, const std::string& stored) {
    std::vector<std::string> parts = SplitDollar(stored);
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256")
        return false;
    int iterations = 0;
    auto [ptr, ec] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    // The whole part must be a number: "1000x" stops before the end and is refused, as is a count
    // below 1.
    if (ec != std::errc() || ptr != parts[1].data() + parts[1].size() || iterations < 1) {
        return false;
    }
    std::string salt;
    std::string expected;
    // An empty expected hash is refused because comparing zero bytes would match every password.
    if (!HexDecode(parts[2], salt) || !HexDecode(parts[3], expected) || expected.empty()) {
        return false;
    }
    std::string actual = Pbkdf2(password, salt, iterations);
    actual.resize(expected.size());
    return CRYPTO_memcmp(actual.data(), expected.data(), expected.size()) == 0;
}

std::string Base64Encode(const std::string& bytes) {
    // EVP_EncodeBlock also writes a closing null byte, hence the extra 1: 5 bytes need 4 * 2 + 1 =
    // 9. The resize below cuts the text back to the 8 characters it reports.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                              reinterpret_cast<const unsigned char*>(bytes.data()),
                              static_cast<int>(bytes.size()));
    out.resize(len < 0 ? 0 : static_cast<std::size_t>(len));
    return out;
}

}  // namespace zotp::devserver
