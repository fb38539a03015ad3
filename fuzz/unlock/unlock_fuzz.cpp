// Unlocking with a PIN against a config.json whose sealed key, device identifier and login
// are fuzzed (the check value matches the PIN, so the sealed key is really opened), or
// against a config.json that is fuzzed whole.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "crypto/Aes.h"
#include "crypto/Digest.h"
#include "crypto/Encoding.h"
#include "pin/PinOperations.h"
#include "storage/CurrentCredential.h"
#include "storage/DataFolders.h"
#include "storage/ParamEx.h"

namespace {

using zotp::CurrentCredential;

bool IsHexText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// After a successful unlock or PIN change: the credential is the record's, and the
// key check is the key's.
void CheckCredential(const zotp::CParamEx& record) {
    FUZZ_CHECK(CurrentCredential.deviceId == record.deviceId);
    FUZZ_CHECK(CurrentCredential.itCode == record.itCode);
    FUZZ_CHECK(CurrentCredential.keyCheck == zotp::Md5Hex8(CurrentCredential.keyHex));
}

// A PIN change keeps the key: the new PIN opens what the old one opened.
void CheckPinChange(const std::string& pin, const std::string& newPin) {
    const std::string opened = CurrentCredential.keyHex;
    zotp::CParamEx before;
    zotp::ReadConfigFile(zotp::GetConfigFilePath(), before);
    FUZZ_CHECK(zotp::ModifyPin(pin, newPin));
    CurrentCredential.Clear();
    FUZZ_CHECK(zotp::LoginWithPin(newPin));
    FUZZ_CHECK(CurrentCredential.keyHex == opened);
    CheckCredential(before);
    // The old PIN opens nothing any more (the file holds one slot, sealed under the new PIN).
    FUZZ_CHECK(newPin == pin || !zotp::LoginWithPin(pin));
}

void FuzzSealedKey(FuzzedDataProvider& input, const std::string& pin) {
    zotp::CParamEx written;
    written.deviceId = input.ConsumeRandomLengthString(64);
    written.itCode = input.ConsumeRandomLengthString(64);
    const std::string sealedKey = input.ConsumeRemainingBytesAsString();
    const std::string sealingKey = zotp::DeriveSealingKey(written.deviceId, pin);
    written.keySlots.push_back({sealedKey, zotp::Md5Hex8(sealingKey)});
    if (!zotp::WriteConfigFile(zotp::GetConfigFilePath(), written)) {
        // Only text that is not UTF-8 is refused by the writer.
        FUZZ_CHECK(!zotp::IsUtf8Text(written.deviceId) || !zotp::IsUtf8Text(written.itCode) ||
                   !zotp::IsUtf8Text(sealedKey));
        return;
    }

    zotp::CParamEx stored;
    FUZZ_CHECK(zotp::ReadConfigFile(zotp::GetConfigFilePath(), stored));
    const bool opens =
        zotp::IsUsablePin(pin) && !stored.deviceId.empty() &&
        stored.keySlots[0].pinCheck == zotp::Md5Hex8(zotp::DeriveSealingKey(stored.deviceId, pin));
    CurrentCredential.Clear();
    FUZZ_CHECK(zotp::LoginWithPin(pin) == opens);
    if (!opens) {
        FUZZ_CHECK(CurrentCredential.keyHex.empty());
        return;
    }
    const std::string storedSealingKey = zotp::DeriveSealingKey(stored.deviceId, pin);
    FUZZ_CHECK(CurrentCredential.keyHex ==
               zotp::AesDecryptHex(stored.keySlots[0].sealedKey, storedSealingKey));
    CheckCredential(stored);
    // A well-formed sealed key is opened exactly: sealing the open key gives it back.
    const std::string& sealed = stored.keySlots[0].sealedKey;
    if (sealed.size() == 32 && IsHexText(sealed)) {
        FUZZ_CHECK(zotp::AesEncryptHex(CurrentCredential.keyHex, storedSealingKey) ==
                   Upper(sealed));
        CheckPinChange(pin, pin + "1");
    }
}

void FuzzWholeFile(FuzzedDataProvider& input, const std::string& pin) {
    const std::string file = input.ConsumeRemainingBytesAsString();
    zotp::fuzz::WriteScratchFile(zotp::GetConfigFilePath(),
                                 reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    CurrentCredential.Clear();
    if (!zotp::LoginWithPin(pin)) {
        FUZZ_CHECK(CurrentCredential.keyHex.empty());
        return;
    }
    zotp::CParamEx stored;
    FUZZ_CHECK(zotp::ReadConfigFile(zotp::GetConfigFilePath(), stored));
    CheckCredential(stored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zotp::fuzz::PrepareScratchFolder();
    zotp::EnsureLocalDataFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool whole = input.ConsumeBool();
    const std::string pin = input.ConsumeRandomLengthString(32);
    if (whole) {
        FuzzWholeFile(input, pin);
    } else {
        FuzzSealedKey(input, pin);
    }
    return 0;
}
