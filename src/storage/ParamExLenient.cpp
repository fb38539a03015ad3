// config.json of a shape the strict reader does not take (see storage/ParamExParts.h),
// read by the JSON library as every settings file is: comments allowed, members that are
// not strings read as missing.
#include <json/value.h>

#include "storage/JsonText.h"
#include "storage/ParamExParts.h"
#include "storage/SettingsFile.h"

namespace zotp {

bool ReadConfigTextLeniently(std::string_view text, CParamEx& param) {
    Json::Value root;
    if (!ParseJsonText(text, root) || !root.isObject()) {
        return false;
    }
    FillConfigRecord(
        [&root](const std::string& name) -> std::optional<std::string> {
            const Json::Value* member = root.find(name.data(), name.data() + name.size());
            return member != nullptr && member->isString()
                       ? std::optional<std::string>(member->asString())
                       : std::nullopt;
        },
        param);
    // A key kind that is not a string is still a kind this build does not know: the
    // record must not fall back to the compatible slots.
    if (!param.protectedSlot && root.isMember("KeyKind")) {
        param.keySlots.clear();
        param.protectedSlot = ProtectedSlot{};
    }
    return true;
}

}  // namespace zotp
