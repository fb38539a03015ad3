// What the three sources of CParamEx share. ParamEx.cpp reads config.json with the strict
// reader (storage/FlatJsonObject.h) and needs no JSON library; ParamExStore.cpp writes it
// with the library; ParamExLenient.cpp reads, with the library, a file of any other
// shape. The companion's code front defines ReadConfigTextLeniently itself (it hands such
// a file to the full companion), so it links, and loads, no JSON library.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "storage/ParamEx.h"

namespace zotp {

// "OTPKey", "Mac" for slot 0; slots 1 to 3 add their digit.
std::string SlotMemberName(const char* base, std::size_t index);

// The members of a protected slot, in the order of ProtectedSlot's fields after "KeyKind".
inline constexpr const char* kProtectedSlotMembers[] = {
    "KdfSalt", "KdfOps", "KdfMemKiB", "KeyNonce", "KeySealed", "TpmPublic", "TpmPrivate"};
std::string* ProtectedSlotField(ProtectedSlot& slot, std::size_t index);
const std::string* ProtectedSlotField(const ProtectedSlot& slot, std::size_t index);

// Fills an empty record from a document's members; member(name) gives the member's text,
// or nothing when it is missing or not a string.
template <typename Member>
void FillConfigRecord(const Member& member, CParamEx& param) {
    param.deviceId = member("UUID").value_or(std::string());
    param.itCode = member("ITCode").value_or(std::string());
    // A file that names a key kind holds that slot only.
    if (std::optional<std::string> kind = member("KeyKind")) {
        ProtectedSlot slot;
        slot.kind = std::move(*kind);
        for (std::size_t i = 0; i < std::size(kProtectedSlotMembers); ++i) {
            *ProtectedSlotField(slot, i) = member(kProtectedSlotMembers[i]).value_or(std::string());
        }
        param.protectedSlot = std::move(slot);
        return;
    }
    // Slot 0 is always there, even when its members are missing; slots 1 to 3 only
    // when their "Mac" is, and a missing one leaves no gap.
    param.keySlots.push_back(
        {member("OTPKey").value_or(std::string()), member("Mac").value_or(std::string())});
    for (std::size_t i = 1; i < kMaxKeySlots; ++i) {
        std::optional<std::string> mac = member(SlotMemberName("Mac", i));
        if (mac) {
            param.keySlots.push_back(
                {member(SlotMemberName("OTPKey", i)).value_or(std::string()), std::move(*mac)});
        }
    }
}

// Reads config.json text that the strict reader refused: true with the record filled
// when the text is a JSON object; false, the record left empty, otherwise.
bool ReadConfigTextLeniently(std::string_view text, CParamEx& param);

}  // namespace zotp
