#include "pin/PinOperations.h"

#include <cstddef>

#include "crypto/Aes.h"
#include "crypto/Digest.h"
#include "pin/PinSlots.h"
#include "storage/ConfigLock.h"
#include "storage/CurrentCredential.h"
#include "storage/ParamEx.h"

namespace zotp {
namespace {

constexpr std::size_t kKeyHexLength = 32;

KeySlot SealKey(const std::string& keyText, const std::string& sealingKey) {
    return {AesEncryptHex(keyText, sealingKey), Md5Hex8(sealingKey)};
}

}  // namespace

bool SetPin(const std::string& pin) {
    if (!IsUsablePin(pin) || CurrentCredential.itCode.empty() || CurrentCredential.keyHex.empty()) {
        return false;
    }
    const ConfigFileLock lock;
    if (!lock.held()) {
        return false;
    }
    CurrentCredential.keyCheck = Md5Hex8(CurrentCredential.keyHex);
    CParamEx record;
    const WipedString sealingKey(DeriveSealingKey(CurrentCredential.deviceId, pin));
    record.keySlots.push_back(SealKey(CurrentCredential.keyHex, sealingKey.get()));
    record.itCode = CurrentCredential.itCode;
    record.deviceId = CurrentCredential.deviceId;
    return record.SaveConfig();
}

bool ModifyPin(const std::string& oldPin, const std::string& newPin) {
    if (!IsUsablePin(oldPin) || !IsUsablePin(newPin)) {
        return false;
    }
    // Read, re-seal and write as one step against other writers of config.json.
    const ConfigFileLock lock;
    if (!lock.held() || !ConfigFileExists()) {
        return false;
    }
    CParamEx loaded;
    loaded.LoadConfig();
    if (loaded.deviceId.empty()) {
        return false;
    }
    const WipedString oldSealingKey(DeriveSealingKey(loaded.deviceId, oldPin));
    const KeySlot* slot = FindSlot(loaded, oldSealingKey.get());
    if (slot == nullptr) {
        return false;
    }
    WipedString keyText(AesDecryptHex(slot->sealedKey, oldSealingKey.get()));

    CParamEx record;
    const WipedString newSealingKey(DeriveSealingKey(loaded.deviceId, newPin));
    record.keySlots.push_back(SealKey(keyText.get(), newSealingKey.get()));
    record.itCode = loaded.itCode;
    record.deviceId = loaded.deviceId;

    if (keyText.get().size() > kKeyHexLength) {
        keyText.get().resize(kKeyHexLength);
    }
    FillCredential(loaded, keyText.get());
    return record.SaveConfig();
}

}  // namespace zotp
