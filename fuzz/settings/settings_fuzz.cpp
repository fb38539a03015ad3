// config.json, lanType.json and point.json as a hostile file: reading never fails hard,
// and whatever is read survives its own writer (read, write, read gives the same).
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "crypto/Encoding.h"
#include "storage/DataFolders.h"
#include "storage/JsonText.h"
#include "storage/LanType.h"
#include "storage/ParamEx.h"
#include "storage/PointFile.h"
#include "storage/SettingsFile.h"

namespace {

using zotp::CParamEx;

bool SameRecord(const CParamEx& a, const CParamEx& b) {
    return a.itCode == b.itCode && a.deviceId == b.deviceId && a.keySlots == b.keySlots;
}

// A single bad text spoils the whole record, since the caller then expects WriteConfigFile to
// refuse all of it.
bool IsUtf8Record(const CParamEx& record) {
    bool utf8 = zotp::IsUtf8Text(record.itCode) && zotp::IsUtf8Text(record.deviceId);
    for (const zotp::KeySlot& slot : record.keySlots) {
        utf8 = utf8 && zotp::IsUtf8Text(slot.sealedKey) && zotp::IsUtf8Text(slot.pinCheck);
    }
    return utf8;
}

void CheckConfigRoundTrip(const std::string& path) {
    CParamEx first;
    if (!zotp::ReadConfigFile(path, first)) {
        // A failed read must leave the record empty, with no fields from a half-read file.
        FUZZ_CHECK(first.itCode.empty() && first.deviceId.empty() && first.keySlots.empty());
        return;
    }
    FUZZ_CHECK(!first.keySlots.empty() && first.keySlots.size() <= zotp::kMaxKeySlots);
    // Text that is not UTF-8 cannot be written as it is: refused, never changed.
    if (!IsUtf8Record(first)) {
        FUZZ_CHECK(!zotp::WriteConfigFile(path, first));
        return;
    }
    // Writes over the fuzzed file, so the second read sees only what the writer produced.
    FUZZ_CHECK(zotp::WriteConfigFile(path, first));
    CParamEx second;
    FUZZ_CHECK(zotp::ReadConfigFile(path, second));
    FUZZ_CHECK(SameRecord(first, second));
    // Equal records must also render to the same bytes.
    FUZZ_CHECK(zotp::RenderConfig(first) == zotp::RenderConfig(second));
}

// Any object the reader takes is written back as a document that parses to the same.
void CheckDocumentRoundTrip(const std::string& path) {
    Json::Value document;
    if (!zotp::ReadJsonObject(path, document)) {
        // The value starts as null and must still be null after a failed read.
        FUZZ_CHECK(document.isNull());
        return;
    }
    FUZZ_CHECK(document.isObject());
    if (!zotp::IsUtf8Document(document)) {
        // The refused write goes to another file name, so the fuzzed config.json stays intact for
        // CheckConfigRoundTrip.
        FUZZ_CHECK(!zotp::WriteJsonObject(zotp::fuzz::ScratchFolder() + "document.json", document));
        return;
    }
    const std::string rendered = zotp::RenderCompact(document);
    // The size is tested first because size() - 2 would wrap around for a shorter text.
    FUZZ_CHECK(rendered.size() >= 2 && rendered.compare(rendered.size() - 2, 2, "\r\n") == 0);
    Json::Value again;
    FUZZ_CHECK(zotp::ParseJsonText(rendered, again));
    FUZZ_CHECK(again == document);
    FUZZ_CHECK(zotp::RenderCompact(again) == rendered);
}

void CheckLanType(const std::uint8_t* data, std::size_t size) {
    zotp::fuzz::WriteScratchFile(zotp::GetLocalDataFolder() + "lanType.json", data, size);
    const std::string code = zotp::ReadLanType();
    // An empty code means that nothing usable was read, so there is nothing to write back.
    if (code.empty()) {
        return;
    }
    if (!zotp::IsUtf8Text(code)) {
        FUZZ_CHECK(!zotp::WriteLanType(code));
        return;
    }
    FUZZ_CHECK(zotp::WriteLanType(code));
    FUZZ_CHECK(zotp::ReadLanType() == code);
}

void CheckPoint(const std::uint8_t* data, std::size_t size) {
    zotp::fuzz::WriteScratchFile(zotp::GetLocalDataFolder() + "point.json", data, size);
    int cx = 0;
    int cy = 0;
    if (!zotp::ReadPointFile(cx, cy)) {
        return;
    }
    FUZZ_CHECK(zotp::WritePointFile(cx, cy));
    // The complements are sure to differ from the values expected, so a read that reports success
    // without setting them is caught: 5 starts as -6.
    int cx2 = ~cx;
    int cy2 = ~cy;
    FUZZ_CHECK(zotp::ReadPointFile(cx2, cy2));
    FUZZ_CHECK(cx2 == cx && cy2 == cy);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zotp::fuzz::PrepareScratchFolder();
    zotp::EnsureLocalDataFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = zotp::GetConfigFilePath();
    zotp::fuzz::WriteScratchFile(path, data, size);
    // Must run before CheckConfigRoundTrip, which may overwrite config.json; in the other order
    // this check could see the writer's output instead of the fuzzed bytes.
    CheckDocumentRoundTrip(path);
    CheckConfigRoundTrip(path);
    CheckLanType(data, size);
    CheckPoint(data, size);
    return 0;
}
