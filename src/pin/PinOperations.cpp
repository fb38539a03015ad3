#include "pin/PinOperations.h"

#include <cstddef>

#include "crypto/Aes.h"
#include "crypto/Digest.h"
#include "crypto/Encoding.h"
#include "storage/ConfigLock.h"
#include "storage/CurrentCredential.h"
#include "storage/ParamEx.h"
#include "storage/Wipe.h"

namespace zotp {
namespace {

constexpr std::size_t kKeyHexLength = 32;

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

KeySlot SealKey(const std::string& keyText, const std::string& sealingKey) {
    return {AesEncryptHex(keyText, sealingKey), Md5Hex8(sealingKey)};
}

// The first slot whose check value equals the sealing key's, or nullptr.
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

}  // namespace

bool IsUsablePin(const std::string& pin) {
    return !pin.empty() && IsUtf8Text(pin);
}

std::string DeriveSealingKey(const std::string& deviceId, const std::string& pin) {
    return Sha256Hex(deviceId, pin);
}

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
