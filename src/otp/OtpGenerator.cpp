#include "otp/OtpGenerator.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "crypto/Digest.h"
#include "crypto/Encoding.h"
#include "crypto/SecureWipe.h"
#include "otp/Clock.h"
#include "storage/CurrentCredential.h"

namespace zotp {
namespace {

constexpr std::size_t kCounterDigits = 16;
constexpr std::size_t kMaxDigestLength = 260;
constexpr std::size_t kCodeDigits = 6;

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

std::string GetOtpCode() {
    const std::uint32_t counter = MinuteCounter(GetClock().UtcSeconds());
    return ComputeOtp(CurrentCredential.keyHex, CounterHex(counter));
}

}  // namespace zotp
