// The writing half of CParamEx (see storage/ParamExParts.h for why it has a file of its own).
#include <json/value.h>

#include "storage/DataFolders.h"
#include "storage/ParamEx.h"
#include "storage/ParamExParts.h"
#include "storage/SettingsFile.h"

namespace zotp {
namespace {

// Builds the document behind both RenderConfig and WriteConfigFile, which is why the two agree
// byte for byte. "ITCode" is written even when empty, while an empty "UUID" is left out.
Json::Value ConfigDocument(const CParamEx& param) {
    Json::Value root(Json::objectValue);
    root["ITCode"] = param.itCode;
    if (!param.deviceId.empty()) {
        root["UUID"] = param.deviceId;
    }
    if (param.protectedSlot) {
        // The protected slot alone: no compatible slot may stand beside it.
        const ProtectedSlot& slot = *param.protectedSlot;
        root["KeyKind"] = slot.kind;
        for (std::size_t i = 0; i < std::size(kProtectedSlotMembers); ++i) {
            const std::string& value = *ProtectedSlotField(slot, i);
            // Leaving out an empty member loses nothing, as reading gives an empty string for a
            // missing one.
            if (!value.empty()) {
                root[kProtectedSlotMembers[i]] = value;
            }
        }
        return root;
    }
    // Names follow the position in the vector, so the third slot becomes "OTPKey2" and "Mac2".
    // "Mac" is written even when empty, because the reader skips a slot from 1 up that lacks it.
    for (std::size_t i = 0; i < param.keySlots.size() && i < kMaxKeySlots; ++i) {
        root[SlotMemberName("OTPKey", i)] = param.keySlots[i].sealedKey;
        root[SlotMemberName("Mac", i)] = param.keySlots[i].pinCheck;
    }
    return root;
}

}  // namespace

bool CParamEx::SaveConfig() const {
    return WriteConfigFile(GetConfigFilePath(), *this);
}

std::string RenderConfig(const CParamEx& param) {
    return RenderCompact(ConfigDocument(param));
}

bool WriteConfigFile(const std::string& path, const CParamEx& param) {
    if (path.empty()) {
        return false;
    }
    const Json::Value document = ConfigDocument(param);
    // Checked before the folder is made, so a refused record changes nothing on disk.
    if (!IsUtf8Document(document)) {
        return false;
    }
    EnsureLocalDataFolder();
    return WriteFileAtomically(path, RenderCompact(document));
}

}  // namespace zotp
