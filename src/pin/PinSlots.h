// What PIN changes share with the unlock (pin/PinUnlock.cpp): the unlock has a source of
// its own so that a program that only unlocks (the companion's code front) links no
// config.json writer and no JSON library.
#pragma once

#include <string>
#include <vector>

#include "seal/KeyPolicy.h"
#include "seal/SealStatus.h"
#include "seal/SecretBytes.h"
#include "storage/ParamEx.h"
#include "storage/Wipe.h"

namespace zotp {

// Holds a secret string and wipes it when leaving scope.
class WipedString {
public:
    explicit WipedString(std::string text) : m_text(std::move(text)) {}
    ~WipedString() { WipeString(m_text); }
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;
    const std::string& get() const { return m_text; }
    std::string& get() { return m_text; }

private:
    std::string m_text;
};

// The first slot whose check value equals the sealing key's, or nullptr.
const KeySlot* FindSlot(const CParamEx& record, const std::string& sealingKey);

// Opens the record's key with the PIN, whatever kind of slot it holds, into keyText.
SealResult OpenRecord(const CParamEx& record, const std::string& pin, SecretBytes& keyText);

// Opens a tpm slot on the TPM of this installation's settings. The companion's code front,
// which hands tpm slots to the full companion, defines its own that never reaches a TPM.
SealResult OpenTpmKey(const ProtectedSlot& slot, std::string_view deviceId, const std::string& pin,
                      SecretBytes& keyText);

// Seals the key text for the record's device identifier and the PIN in the first of the
// kinds that works, replacing the record's slots.
SealResult SealRecord(CParamEx& record, std::string_view keyText, const std::string& pin,
                      const std::vector<KeyKind>& kinds);

// Puts the open key and the record's identity into CurrentCredential.
void FillCredential(const CParamEx& record, std::string_view keyText);

// After an unlock of the record (read from config.json) with the PIN: seals the key again
// when the policy asks for a stronger kind than the record holds, under the config lock,
// and only when config.json still holds the record. The companion's code front, which
// writes nothing, defines its own that leaves the file alone.
void MigrateKeyProtection(const CParamEx& opened, const std::string& pin,
                          const SecretBytes& keyText);

}  // namespace zotp
