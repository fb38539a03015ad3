// Opening the sealed key with a PIN: the part of the PIN operations that writes nothing.
#include "crypto/Aes.h"
#include "crypto/Digest.h"
#include "crypto/Encoding.h"
#include "pin/PinOperations.h"
#include "pin/PinSlots.h"
#include "storage/CurrentCredential.h"

namespace zotp {

const KeySlot* FindSlot(const CParamEx& record, const std::string& sealingKey) {
    const std::string check = Md5Hex8(sealingKey);
    for (const KeySlot& slot : record.keySlots) {
        if (slot.pinCheck == check) {
            return &slot;
        }
    }
    return nullptr;
}

void FillCredential(const CParamEx& record, const std::string& keyText) {
    CurrentCredential.keyCheck = Md5Hex8(keyText);
    CurrentCredential.deviceId = record.deviceId;
    CurrentCredential.itCode = record.itCode;
    WipeString(CurrentCredential.keyHex);
    CurrentCredential.keyHex = keyText;
}

bool IsUsablePin(const std::string& pin) {
    return !pin.empty() && IsUtf8Text(pin);
}

std::string DeriveSealingKey(const std::string& deviceId, const std::string& pin) {
    return Sha256Hex(deviceId, pin);
}

bool LoginWithPin(const std::string& pin) {
    if (!IsUsablePin(pin)) {
        return false;
    }
    CParamEx record;
    record.LoadConfig();
    if (record.deviceId.empty()) {
        return false;
    }
    const WipedString sealingKey(DeriveSealingKey(record.deviceId, pin));
    const KeySlot* slot = FindSlot(record, sealingKey.get());
    if (slot == nullptr) {
        return false;
    }
    const WipedString keyText(AesDecryptHex(slot->sealedKey, sealingKey.get()));
    FillCredential(record, keyText.get());
    return true;
}

}  // namespace zotp
