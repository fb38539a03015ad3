/*
 * Keeps one string in a small JSON file. Both functions take the path from the per-user data
 * folder and leave parsing and writing to the settings file helpers.
 */
#include "storage/LanType.h"

#include <json/value.h>

#include "storage/DataFolders.h"
#include "storage/SettingsFile.h"

namespace zotp {
namespace {

constexpr char kLanTypeFileName[] = "lanType.json";

}  // namespace

std::string ReadLanType() {
    const std::string folder = GetLocalDataFolder();
    Json::Value root;
    if (folder.empty() || !ReadJsonObject(folder + kLanTypeFileName, root)) {
        return {};
    }
    return StringMember(root, "lanType");
}

bool WriteLanType(const std::string& code) {
    const std::string folder = GetLocalDataFolder();
    if (folder.empty()) {
        return false;
    }
    // If the folder could not be made, the write below fails and reports it.
    EnsureLocalDataFolder();
    Json::Value root(Json::objectValue);
    root["lanType"] = code;
    return WriteJsonObject(folder + kLanTypeFileName, root);
}

}  // namespace zotp
