#include "storage/ParamEx.h"

#include <unistd.h>

#include <cerrno>

#include <json/value.h>

#include "storage/DataFolders.h"
#include "storage/SettingsFile.h"

namespace zotp {
namespace {

constexpr char kConfigFileName[] = "config.json";

// Slot 0 is "OTPKey"/"Mac"; slots 1 to 3 add their digit.
std::string SlotName(const char* base, std::size_t index) {
    std::string name = base;
    if (index > 0) {
        name += static_cast<char>('0' + index);
    }
    return name;
}

Json::Value ConfigDocument(const CParamEx& param) {
    Json::Value root(Json::objectValue);
    root["ITCode"] = param.itCode;
    if (!param.deviceId.empty()) {
        root["UUID"] = param.deviceId;
    }
    for (std::size_t i = 0; i < param.keySlots.size() && i < kMaxKeySlots; ++i) {
        root[SlotName("OTPKey", i)] = param.keySlots[i].sealedKey;
        root[SlotName("Mac", i)] = param.keySlots[i].pinCheck;
    }
    return root;
}

}  // namespace

void CParamEx::LoadConfig() {
    ReadConfigFile(GetConfigFilePath(), *this);
}

bool CParamEx::SaveConfig() const {
    return WriteConfigFile(GetConfigFilePath(), *this);
}

std::string GetConfigFilePath() {
    const std::string folder = GetLocalDataFolder();
    return folder.empty() ? std::string() : folder + kConfigFileName;
}

bool ConfigFileExists() {
    const std::string path = GetConfigFilePath();
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

bool RemoveConfigFile() {
    const std::string path = GetConfigFilePath();
    if (path.empty()) {
        return true;
    }
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool ReadConfigFile(const std::string& path, CParamEx& param) {
    param.itCode.clear();
    param.deviceId.clear();
    param.keySlots.clear();
    Json::Value root;
    if (!ReadJsonObject(path, root)) {
        return false;
    }
    // Slot 0 is always there, even when its members are missing; slots 1 to 3 only
    // when their "Mac" is, and a missing one leaves no gap.
    param.keySlots.push_back({StringMember(root, "OTPKey"), StringMember(root, "Mac")});
    for (std::size_t i = 1; i < kMaxKeySlots; ++i) {
        const std::string macName = SlotName("Mac", i);
        if (root.isMember(macName) && root[macName].isString()) {
            const std::string keyName = SlotName("OTPKey", i);
            param.keySlots.push_back(
                {StringMember(root, keyName.c_str()), StringMember(root, macName.c_str())});
        }
    }
    param.deviceId = StringMember(root, "UUID");
    param.itCode = StringMember(root, "ITCode");
    return true;
}

std::string RenderConfig(const CParamEx& param) {
    return RenderCompact(ConfigDocument(param));
}

bool WriteConfigFile(const std::string& path, const CParamEx& param) {
    if (path.empty()) {
        return false;
    }
    const Json::Value document = ConfigDocument(param);
    if (!IsUtf8Document(document)) {
        return false;
    }
    EnsureLocalDataFolder();
    return WriteFileAtomically(path, RenderCompact(document));
}

}  // namespace zotp
