/*
 * Stores two integers in point.json. Each public function gets its path from PointFilePath, where
 * an empty path means there is no data folder: the file then counts as absent, and reading and
 * writing return false.
 */
#include "storage/PointFile.h"

#include <unistd.h>

#include <string>

#include <json/value.h>

#include "storage/DataFolders.h"
#include "storage/SettingsFile.h"

namespace zotp {
namespace {

constexpr char kPointFileName[] = "point.json";

std::string PointFilePath() {
    const std::string folder = GetLocalDataFolder();
    return folder.empty() ? std::string() : folder + kPointFileName;
}

bool IntMember(const Json::Value& object, const char* name, int& out) {
    // isInt takes a whole number written as 12.0 but not 12.5 or a value beyond int, so asInt
    // below cannot throw.
    if (!object.isMember(name) || !object[name].isInt()) {
        return false;
    }
    out = object[name].asInt();
    return true;
}

}  // namespace

bool PointFileExists() {
    const std::string path = PointFilePath();
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

bool ReadPointFile(int& cx, int& cy) {
    const std::string path = PointFilePath();
    Json::Value root;
    // Both numbers wait in locals, so a file with a good "cx" but no "cy" leaves the caller's pair
    // unchanged.
    int x = 0;
    int y = 0;
    if (path.empty() || !ReadJsonObject(path, root) || !IntMember(root, "cx", x) ||
        !IntMember(root, "cy", y)) {
        return false;
    }
    cx = x;
    cy = y;
    return true;
}

bool WritePointFile(int cx, int cy) {
    const std::string path = PointFilePath();
    if (path.empty()) {
        return false;
    }
    EnsureLocalDataFolder();
    Json::Value root(Json::objectValue);
    root["cx"] = cx;
    root["cy"] = cy;
    return WriteJsonObject(path, root);
}

}  // namespace zotp
