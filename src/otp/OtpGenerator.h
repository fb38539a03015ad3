// The six-digit time-based one-time password: HMAC-SHA1 over the minute counter under
// the unlocked token key, dynamically truncated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zotp {

// The code of the current minute for CurrentCredential.keyHex and the clock. The key's
// HMAC state is kept for the next call while the key stays the same.
std::string GetOtpCode();

// The code of a minute counter for CurrentCredential.keyHex, from the kept HMAC state.
std::string OtpCodeForStep(std::uint32_t counter);

// Wipes the kept HMAC state (the credential is being cleared).
void ForgetOtpKey();

// The code for a key (hex, 16 bytes used) and a counter (hex, up to 16 digits).
std::string ComputeOtp(const std::string& keyHex, const std::string& counterHex);

// Dynamic truncation of a digest to six decimal digits. Empty for a length above 260,
// and for a digest too short to hold the four bytes its last byte points at.
std::string TruncateToCode(const unsigned char* digest, std::size_t length);

// Whole minutes since 1970, kept to their low 32 bits.
std::uint32_t MinuteCounter(std::int64_t utcSeconds);

// The counter as lower-case hex without leading zeros ("1b05515").
std::string CounterHex(std::uint32_t counter);

}  // namespace zotp
