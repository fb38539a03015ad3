// Opening the sealed key with a PIN: the part of the PIN operations that writes nothing.
#include "crypto/Aes.h"
#include "crypto/Digest.h"
#include "crypto/Encoding.h"
#include "pin/PinOperations.h"
#include "pin/PinSlots.h"
#include "seal/HardenedSeal.h"
#include "seal/KeyPolicy.h"
#include "seal/TpmSeal.h"
#include "storage/CurrentCredential.h"

namespace zotp {
namespace {

// The check value exposes a wrong PIN before anything is decrypted: if no slot matches the derived
// sealing key, the result is WrongPin.
SealResult OpenCompatible(const CParamEx& record, const std::string& pin, SecretBytes& keyText) {
    const WipedString sealingKey(DeriveSealingKey(record.deviceId, pin));
    const KeySlot* slot = FindSlot(record, sealingKey.get());
    if (slot == nullptr) {
        return {SealStatus::WrongPin};
    }
    const WipedString opened(AesDecryptHex(slot->sealedKey, sealingKey.get()));
    keyText = SecretBytes(opened.get());
    // Equal sizes show that the buffer took in the whole text. A difference counts as Failed, not
    // as a wrong PIN, since the PIN has already matched.
    return {keyText.size() == opened.get().size() ? SealStatus::Ok : SealStatus::Failed};
}

}  // namespace

// The pointer leads into record.keySlots, so it holds only while the record lives and its slots
// stay unchanged.
const KeySlot* FindSlot(const CParamEx& record, const std::string& sealingKey) {
    const std::string check = Md5Hex8(sealingKey);
    for (const KeySlot& slot : record.keySlots) {
        if (slot.pinCheck == check) {
            return &slot;
        }
    }
    return nullptr;
}

SealResult OpenRecord(const CParamEx& record, const std::string& pin, SecretBytes& keyText) {
    // Each kind opens only through its own derivation: a file that names a kind never
    // reaches the compatible one.
    switch (KindOfRecord(record)) {
        case KeyKind::Compatible:
            return OpenCompatible(record, pin, keyText);
        case KeyKind::Hardened:
            // Here and in the tpm case the optional slot is read without a test, relying on
            // KindOfRecord to report these kinds only when it is present.
            return OpenHardened(*record.protectedSlot, record.deviceId, pin, keyText);
        case KeyKind::Tpm:
            return OpenTpmKey(*record.protectedSlot, record.deviceId, pin, keyText);
        case KeyKind::Unknown:
            break;
    }
    return {SealStatus::BadSlot};
}

void FillCredential(const CParamEx& record, std::string_view keyText) {
    // The copy made for the check value is wiped when the function returns.
    const WipedString text{std::string(keyText)};
    CurrentCredential.keyCheck = Md5Hex8(text.get());
    CurrentCredential.deviceId = record.deviceId;
    CurrentCredential.itCode = record.itCode;
    CurrentCredential.SetOpenKey(keyText);
}

bool IsUsablePin(const std::string& pin) {
    // Emptiness needs its own test, because an empty text is well-formed UTF-8.
    return !pin.empty() && IsUtf8Text(pin);
}

// Sealing and opening both derive the key here. Changing the hash or the order of its inputs would
// leave existing compatible slots impossible to open.
std::string DeriveSealingKey(const std::string& deviceId, const std::string& pin) {
    return Sha256Hex(deviceId, pin);
}

SealResult OpenStoredKey(const std::string& pin, OpenedKey& opened) {
    if (!IsUsablePin(pin)) {
        return {SealStatus::WrongPin};
    }
    opened.record.LoadConfig();
    if (opened.record.deviceId.empty()) {
        return {SealStatus::NoRecord};
    }
    const SealResult result = OpenRecord(opened.record, pin, opened.keyText);
    if (result.status == SealStatus::Ok) {
        // Re-sealing needs the PIN and the open key, so it happens here. It returns nothing, and
        // the unlock counts as successful whatever becomes of it.
        MigrateKeyProtection(opened.record, pin, opened.keyText);
    } else {
        // Releases whatever a failed opening may have left, so the caller gets key text only
        // together with Ok.
        opened.keyText.Free();
    }
    return result;
}

// To be called only after OpenStoredKey returned Ok, since a failed opening has freed the key
// text.
void AdoptOpenedKey(const OpenedKey& opened) {
    FillCredential(opened.record, opened.keyText.view());
}

// Runs both halves on the calling thread, so a slow kind blocks it until the key is open.
SealResult UnlockWithPin(const std::string& pin) {
    OpenedKey opened;
    const SealResult result = OpenStoredKey(pin, opened);
    if (result.status == SealStatus::Ok) {
        AdoptOpenedKey(opened);
    }
    return result;
}

bool StoredKeyOpensSlowly() {
    CParamEx record;
    record.LoadConfig();
    // The presence of a protected slot decides, whatever its kind; nothing is derived or opened to
    // find out.
    return record.protectedSlot.has_value();
}

bool LoginWithPin(const std::string& pin) {
    return UnlockWithPin(pin).status == SealStatus::Ok;
}

}  // namespace zotp
