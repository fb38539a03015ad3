/*
 * Reads the enrolled record from config.json, and tells whether that file exists or removes it.
 * ReadConfigFile empties the record, loads the text and tries the strict parser first; text that
 * parser refuses goes to ReadConfigTextLeniently. The slot helpers map fields to member names for
 * reading, comparing and writing alike.
 */
#include "storage/ParamEx.h"

#include <unistd.h>

#include <cerrno>

#include "storage/DataFolders.h"
#include "storage/FlatJsonObject.h"
#include "storage/ParamExParts.h"
#include "storage/SmallFile.h"

namespace zotp {
namespace {

constexpr char kConfigFileName[] = "config.json";

}  // namespace

std::string* ProtectedSlotField(ProtectedSlot& slot, std::size_t index) {
    // The order must match kProtectedSlotMembers. The assertion compares only the counts, so two
    // swapped entries would compile and put values under the wrong names.
    std::string* const fields[] = {&slot.kdfSalt,   &slot.kdfOps,    &slot.kdfMemKiB, &slot.nonce,
                                   &slot.sealedKey, &slot.tpmPublic, &slot.tpmPrivate};
    static_assert(std::size(fields) == std::size(kProtectedSlotMembers));
    return index < std::size(fields) ? fields[index] : nullptr;
}

const std::string* ProtectedSlotField(const ProtectedSlot& slot, std::size_t index) {
    // The cast lets both overloads share one table; nothing is written through it, and the result
    // is const again.
    return ProtectedSlotField(const_cast<ProtectedSlot&>(slot), index);
}

bool operator==(const ProtectedSlot& a, const ProtectedSlot& b) {
    if (a.kind != b.kind) {
        return false;
    }
    for (std::size_t i = 0; i < std::size(kProtectedSlotMembers); ++i) {
        if (*ProtectedSlotField(a, i) != *ProtectedSlotField(b, i)) {
            return false;
        }
    }
    return true;
}

std::string SlotMemberName(const char* base, std::size_t index) {
    std::string name = base;
    if (index > 0) {
        // Adds a single digit, so index must stay below 10; kMaxKeySlots keeps it to 3 at most.
        // Index 2 turns "Mac" into "Mac2".
        name += static_cast<char>('0' + index);
    }
    return name;
}

void CParamEx::LoadConfig() {
    ReadConfigFile(GetConfigFilePath(), *this);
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
    // A file that was already gone counts as removed, just as having no data folder does above.
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool ReadConfigFile(const std::string& path, CParamEx& param) {
    // Emptied before anything can fail, so a failed read leaves nothing of an earlier record.
    // FillConfigRecord also relies on it, because it appends to keySlots.
    param.itCode.clear();
    param.deviceId.clear();
    param.keySlots.clear();
    param.protectedSlot.reset();
    std::string text;
    if (!ReadSmallFile(path, kSettingsFileLimit, text)) {
        return false;
    }
    // Up to the first 0xFF byte, which no file we write contains.
    const std::size_t stop = text.find('\xFF');
    if (stop != std::string::npos) {
        text.resize(stop);
    }
    FlatJsonObject object;
    if (!object.Parse(text)) {
        return ReadConfigTextLeniently(text, param);
    }
    FillConfigRecord(
        [&object](std::string_view name) -> std::optional<std::string> {
            const std::string* value = object.Find(name);
            return value != nullptr ? std::optional<std::string>(*value) : std::nullopt;
        },
        param);
    return true;
}

}  // namespace zotp
