// What opening or making a sealed slot came to.
#pragma once

#include <cstdint>

namespace zotp {

enum class SealStatus {
    Ok,
    WrongPin,         // the PIN does not open the slot
    BadSlot,          // a kind this build does not know, or values out of bounds
    TpmKeyGone,       // the TPM that sealed the key is not this one, or it was cleared
    TpmLockedOut,     // the TPM refuses after too many wrong PINs
    TpmNotPermitted,  // there is a TPM, but this user may not open it
    TpmUnavailable,   // no TPM answers (no device, the TPM fails)
    NoRecord,         // config.json is missing, damaged or has no device identifier
    WriteFailed,      // config.json could not be written
    Failed,           // anything else (no memory, no randomness)
};

struct SealResult {
    SealStatus status = SealStatus::Failed;
    // With TpmLockedOut: seconds until the TPM forgives one more wrong PIN (0: unknown).
    std::uint32_t retryAfterSeconds = 0;
};

}  // namespace zotp
