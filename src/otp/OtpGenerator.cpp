#include "otp/OtpGenerator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "clock/Clock.h"
#include "crypto/ByteOrder.h"
#include "crypto/Digest.h"
#include "crypto/Encoding.h"
#include "crypto/HmacSha1Key.h"
#include "crypto/SecureWipe.h"
#include "storage/CurrentCredential.h"

namespace zotp {
namespace {

constexpr std::size_t kCounterDigits = 16;
constexpr std::size_t kMaxDigestLength = 260;
constexpr std::size_t kCodeDigits = 6;
constexpr std::size_t kKeyBytes = 16;

// The HMAC state of the key last used, with the key bytes it was made from.
struct KeptKey {
    std::mutex lock;
    bool valid = false;
    unsigned char key[kKeyBytes] = {};
    HmacSha1Key hmac;

    void Wipe() {
        SecureWipe(key, sizeof(key));
        hmac.Wipe();
        valid = false;
    }
};

KeptKey& Kept() {
    static KeptKey kept;
    return kept;
}

// The first 16 bytes the strict decoder gives for the key text, zero where it stops,
// exactly as ComputeOtp reads a key.
void DecodeKey(const std::string& keyHex, unsigned char key[kKeyBytes]) {
    unsigned char decoded[32] = {};
    if (keyHex.size() / 2 + 1 <= sizeof(decoded)) {
        HexToBytes(keyHex.c_str(), decoded, sizeof(decoded));
        std::memcpy(key, decoded, kKeyBytes);
    } else {
        std::vector<unsigned char> longer(keyHex.size() / 2 + 1, 0);
        HexToBytes(keyHex.c_str(), longer.data(), longer.size());
        std::memcpy(key, longer.data(), kKeyBytes);
        SecureWipe(longer.data(), longer.size());
    }
    SecureWipe(decoded, sizeof(decoded));
}

// Six decimal digits of a truncated value, leading zeros kept.
std::string SixDigits(std::uint32_t value) {
    char digits[kCodeDigits];
    value %= 1000000;
    for (std::size_t i = kCodeDigits; i-- > 0; value /= 10) {
        digits[i] = static_cast<char>('0' + value % 10);
    }
    return std::string(digits, kCodeDigits);
}

}  // namespace

std::uint32_t MinuteCounter(std::int64_t utcSeconds) {
    // seconds * 1000 / 60000, without the overflow of the multiplication.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(utcSeconds / 60));
}

std::string CounterHex(std::uint32_t counter) {
    char text[20] = {};
    std::snprintf(text, sizeof(text), "%x", static_cast<unsigned>(counter));
    return text;
}

std::string TruncateToCode(const unsigned char* digest, std::size_t length) {
    if (digest == nullptr || length == 0 || length > kMaxDigestLength) {
        return std::string();
    }
    const std::size_t offset = digest[length - 1] & 0x0F;
    if (offset + 4 > length) {
        return std::string();
    }
    const std::uint32_t value = static_cast<std::uint32_t>(digest[offset] & 0x7F) << 24 |
                                static_cast<std::uint32_t>(digest[offset + 1]) << 16 |
                                static_cast<std::uint32_t>(digest[offset + 2]) << 8 |
                                static_cast<std::uint32_t>(digest[offset + 3]);
    return PadLeftZeros(std::to_string(value % 1000000), kCodeDigits);
}

std::string ComputeOtp(const std::string& keyHex, const std::string& counterHex) {
    const std::string paddedCounter = PadLeftZeros(counterHex, kCounterDigits);
    // Buffers sized to the text, so a long key still uses its first 16 bytes; whatever
    // the strict decoder leaves undecoded stays zero.
    std::vector<unsigned char> key(std::max<std::size_t>(64, keyHex.size() / 2 + 1), 0);
    std::vector<unsigned char> counter(std::max<std::size_t>(32, paddedCounter.size() / 2 + 1), 0);
    HexToBytes(keyHex.c_str(), key.data(), key.size());
    HexToBytes(paddedCounter.c_str(), counter.data(), counter.size());
    unsigned char digest[20];
    HmacSha1(key.data(), counter.data(), digest);
    std::string code = TruncateToCode(digest, sizeof(digest));
    SecureWipe(key.data(), key.size());
    SecureWipe(digest, sizeof(digest));
    return code;
}

std::string OtpCodeForStep(std::uint32_t counter) {
    unsigned char key[kKeyBytes];
    DecodeKey(CurrentCredential.keyHex, key);
    // The counter as ComputeOtp spells it: 16 hex digits, so eight big-endian bytes.
    unsigned char message[8] = {};
    StoreBe32(counter, message + 4);
    unsigned char digest[20];
    {
        KeptKey& kept = Kept();
        std::lock_guard<std::mutex> hold(kept.lock);
        if (!kept.valid || std::memcmp(kept.key, key, kKeyBytes) != 0) {
            // State kept from the key goes when the credential's key is wiped.
            SetOpenKeyWipeHook(&ForgetOtpKey);
            std::memcpy(kept.key, key, kKeyBytes);
            kept.hmac.SetKey(key);
            kept.valid = true;
        }
        kept.hmac.Mac8(message, digest);
    }
    SecureWipe(key, sizeof(key));
    const std::size_t offset = digest[19] & 0x0F;
    const std::uint32_t value = LoadBe32(digest + offset) & 0x7FFFFFFF;
    SecureWipe(digest, sizeof(digest));
    return SixDigits(value);
}

std::string GetOtpCode() {
    return OtpCodeForStep(MinuteCounter(GetClock().UtcSeconds()));
}

void ForgetOtpKey() {
    KeptKey& kept = Kept();
    std::lock_guard<std::mutex> hold(kept.lock);
    kept.Wipe();
}

}  // namespace zotp
