/*
 * Seals the token key under a PIN and writes the result to config.json. SetNewPin takes the key
 * from CurrentCredential, while ChangePin gets it by opening the file with the old PIN. Both give
 * SealRecord a list of kinds in order of preference, and SealOneKind fills the record for the kind
 * being tried. The config lock is held until the save is done, and a record is saved only after a
 * kind has sealed it.
 */
#include "pin/PinOperations.h"

#include <cstddef>

#include "crypto/Aes.h"
#include "crypto/Digest.h"
#include "pin/PinSlots.h"
#include "seal/HardenedSeal.h"
#include "seal/KeyPolicy.h"
#include "seal/TpmSeal.h"
#include "storage/ConfigLock.h"
#include "storage/CurrentCredential.h"
#include "storage/ParamEx.h"
#include "trace/TraceLog.h"

namespace zotp {
namespace {

// Hex digits of the token key, which is 16 bytes. The hardened and tpm kinds seal no more than
// this much of the key text.
constexpr std::size_t kKeyHexLength = 32;

// The check value comes from the sealing key, not from the token key, because FindSlot compares it
// with the value of a freshly derived sealing key.
KeySlot SealCompatible(const std::string& keyText, const std::string& sealingKey) {
    return {AesEncryptHex(keyText, sealingKey), Md5Hex8(sealingKey)};
}

SealResult SealOneKind(KeyKind kind, CParamEx& record, std::string_view keyText,
                       const std::string& pin) {
    // Both places for a slot are emptied first, so a kind tried earlier leaves nothing behind and
    // the record ends with at most one slot.
    record.keySlots.clear();
    record.protectedSlot.reset();
    ProtectedSlot slot;
    switch (kind) {
        case KeyKind::Compatible: {
            const WipedString sealingKey(DeriveSealingKey(record.deviceId, pin));
            // This kind seals the whole key text, without the cut to 32 digits made for the other
            // two.
            const WipedString text{std::string(keyText)};
            record.keySlots.push_back(SealCompatible(text.get(), sealingKey.get()));
            return {SealStatus::Ok};
        }
        case KeyKind::Hardened:
            if (!SealHardened(keyText.substr(0, kKeyHexLength), record.deviceId, pin, slot)) {
                return {SealStatus::Failed};
            }
            record.protectedSlot = std::move(slot);
            return {SealStatus::Ok};
        case KeyKind::Tpm: {
            const SealResult sealed = SealTpm(keyText.substr(0, kKeyHexLength), record.deviceId,
                                              pin, CurrentKeyProtection().tpmDevice, slot);
            // The slot is stored only on success, but the result is returned whole, since a
            // lockout also carries its waiting time.
            if (sealed.status == SealStatus::Ok) {
                record.protectedSlot = std::move(slot);
            }
            return sealed;
        }
        case KeyKind::Unknown:
            break;
    }
    return {SealStatus::Failed};
}

// A new PIN for an opened file goes into a stronger kind when the policy asks for one, and
// otherwise (or when no stronger kind can seal here) into the kind the file held: a
// policy set back to compatible does not undo the protection a file already has.
std::vector<KeyKind> KindsForChange(const CParamEx& loaded) {
    const KeyKind held = KindOfRecord(loaded);
    std::vector<KeyKind> kinds = MigrationChoices(held, false, CurrentKeyProtection().policy);
    // Being last, the held kind is tried only after the stronger ones have failed. When
    // MigrationChoices returns nothing it is the only entry, so the list is never empty.
    kinds.push_back(held);
    return kinds;
}

}  // namespace

// The record needs its device identifier beforehand, as each kind uses it. If no kind works, the
// result is that of the last one tried and the record has lost its slots, so it must not be saved.
// An empty list gives Failed.
SealResult SealRecord(CParamEx& record, std::string_view keyText, const std::string& pin,
                      const std::vector<KeyKind>& kinds) {
    SealResult result{SealStatus::Failed};
    for (const KeyKind kind : kinds) {
        result = SealOneKind(kind, record, keyText, pin);
        if (result.status == SealStatus::Ok) {
            return result;
        }
        TraceLog("key protection: a kind could not seal, trying the next");
    }
    return result;
}

SealResult SetNewPin(const std::string& pin) {
    if (!IsUsablePin(pin) || CurrentCredential.itCode.empty() || CurrentCredential.keyHex.empty()) {
        return {SealStatus::Failed};
    }
    const ConfigFileLock lock;
    if (!lock.held()) {
        return {SealStatus::WriteFailed};
    }
    // This check value is made from the token key itself, unlike pinCheck in a slot. It is set
    // before sealing and so does not depend on the outcome.
    CurrentCredential.keyCheck = Md5Hex8(CurrentCredential.keyHex);
    CParamEx record;
    record.itCode = CurrentCredential.itCode;
    record.deviceId = CurrentCredential.deviceId;
    const SealResult sealed = SealRecord(record, CurrentCredential.keyHex, pin,
                                         SealingChoices(CurrentKeyProtection().policy));
    if (sealed.status != SealStatus::Ok) {
        return sealed;
    }
    return {record.SaveConfig() ? SealStatus::Ok : SealStatus::WriteFailed};
}

bool SetPin(const std::string& pin) {
    return SetNewPin(pin).status == SealStatus::Ok;
}

SealResult ChangePin(const std::string& oldPin, const std::string& newPin) {
    if (!IsUsablePin(oldPin) || !IsUsablePin(newPin)) {
        return {SealStatus::WrongPin};
    }
    // Read, re-seal and write as one step against other writers of config.json.
    const ConfigFileLock lock;
    if (!lock.held()) {
        return {SealStatus::WriteFailed};
    }
    if (!ConfigFileExists()) {
        return {SealStatus::NoRecord};
    }
    CParamEx loaded;
    loaded.LoadConfig();
    if (loaded.deviceId.empty()) {
        return {SealStatus::NoRecord};
    }
    SecretBytes keyText;
    const SealResult opened = OpenRecord(loaded, oldPin, keyText);
    if (opened.status != SealStatus::Ok) {
        return opened;
    }
    // A separate record receives the new slot, because SealRecord clears the old ones while
    // KindsForChange and FillCredential still need what was loaded.
    CParamEx record;
    record.itCode = loaded.itCode;
    record.deviceId = loaded.deviceId;
    const SealResult sealed = SealRecord(record, keyText.view(), newPin, KindsForChange(loaded));
    // The cut must follow SealRecord: made earlier, it would also shorten what a compatible slot
    // stores.
    keyText.Shrink(kKeyHexLength);
    // The old PIN has opened the key, so the credential is filled even if sealing or saving then
    // fails.
    FillCredential(loaded, keyText.view());
    if (sealed.status != SealStatus::Ok) {
        return sealed;
    }
    return {record.SaveConfig() ? SealStatus::Ok : SealStatus::WriteFailed};
}

bool ModifyPin(const std::string& oldPin, const std::string& newPin) {
    return ChangePin(oldPin, newPin).status == SealStatus::Ok;
}

}  // namespace zotp
