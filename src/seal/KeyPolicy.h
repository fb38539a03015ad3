// Which kind of slot the token key is sealed in: the administrator's policy
// ("key-protection") and the decisions that follow from it for a new PIN and for a file
// found after an unlock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/ParamEx.h"

namespace zotp {

enum class KeyKind { Compatible, Hardened, Tpm, Unknown };
enum class KeyProtectionPolicy { Compatible, Hardened, Tpm, Best };

// "compatible", "hardened", "tpm" or "best"; nothing for any other text.
std::optional<KeyProtectionPolicy> ParseKeyProtection(std::string_view text);

struct KeyProtectionSettings {
    KeyProtectionPolicy policy = KeyProtectionPolicy::Compatible;
    std::string tpmDevice;  // TCTI configuration of the TPM
};

// The settings of this installation (deployment settings, read once per process).
KeyProtectionSettings CurrentKeyProtection();
// Test seam: settings in place of the installation's (nothing restores them).
void SetKeyProtectionForTests(std::optional<KeyProtectionSettings> settings);

// The kind a record holds.
KeyKind KindOfRecord(const CParamEx& record);

// The kinds a new PIN may be sealed in, best first: best tries the TPM, then hardened.
std::vector<KeyKind> SealingChoices(KeyProtectionPolicy policy);

// The kinds worth sealing an opened file again in, best first: those of the policy that
// are stronger than what the file holds (empty: leave the file as it is). A hardened file
// whose derivation is weaker than this build's counts as weaker than hardened.
std::vector<KeyKind> MigrationChoices(KeyKind fileKind, bool weakDerivation,
                                      KeyProtectionPolicy policy);

}  // namespace zotp
