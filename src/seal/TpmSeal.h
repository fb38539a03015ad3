// The tpm kind of slot: a random key that seals the token key (as in a hardened slot) is
// itself sealed by the PC's TPM 2.0 under the storage hierarchy, in an object whose
// authorisation value is the Argon2id derivation of the device identifier and the PIN and
// which the TPM's dictionary-attack protection covers. The slot holds no value that tests
// a PIN without the TPM: the TPM's object blobs live in the slot, and only the TPM that
// made them can load them. The TPM is reached through a TCTI configuration string
// ("device:/dev/tpmrm0", "swtpm:path=...").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "seal/SealStatus.h"
#include "seal/SecretBytes.h"
#include "storage/ParamEx.h"

namespace zotp {

inline constexpr char kKindTpm[] = "tpm";

// Makes a tpm slot holding the key text on the TPM named by tcti.
SealResult SealTpm(std::string_view keyText, std::string_view deviceId, std::string_view pin,
                   const std::string& tcti, ProtectedSlot& slot);

// Opens a tpm slot into keyText; every PIN it tests goes through the TPM.
SealResult OpenTpmSlot(const ProtectedSlot& slot, std::string_view deviceId, std::string_view pin,
                       const std::string& tcti, SecretBytes& keyText);

// The TPM's dictionary-attack settings.
struct TpmLockoutInfo {
    std::uint32_t maxTries = 0;         // wrong authorisations before the lock-out
    std::uint32_t intervalSeconds = 0;  // after which one wrong authorisation is forgiven
    std::uint32_t failedTries = 0;      // counted now
};
SealResult ReadTpmLockout(const std::string& tcti, TpmLockoutInfo& info);

// The status of a TPM response code met while loading or unsealing (a plain function of
// the code; layer bits and the session or parameter number are ignored).
SealStatus StatusOfTpmCode(std::uint32_t code, bool whileLoading);

}  // namespace zotp
