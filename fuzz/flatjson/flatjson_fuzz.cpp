// The strict config.json reader against the JSON library: whatever it takes reads exactly
// as the library reads it (an object of the same string members), and a document the
// library's writer makes from the input's texts is always taken, with the same members.
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "storage/FlatJsonObject.h"
#include "storage/JsonText.h"
#include "storage/SettingsFile.h"

namespace {

using Members = std::map<std::string, std::string>;

Members StrictMembers(const zotp::FlatJsonObject& object) {
    Members members;
    for (const auto& [name, value] : object.members()) {
        members[name] = value;
    }
    return members;
}

// The input as text: whenever the strict reader takes it, the library agrees.
void CheckAgainstLibrary(const std::string& text) {
    zotp::FlatJsonObject object;
    if (!object.Parse(text)) {
        FUZZ_CHECK(object.size() == 0);
        return;
    }
    Json::Value root;
    FUZZ_CHECK(zotp::ParseJsonText(text, root));
    FUZZ_CHECK(root.isObject());
    FUZZ_CHECK(root.size() == object.size());
    Members library;
    for (auto it = root.begin(); it != root.end(); ++it) {
        FUZZ_CHECK(it->isString());
        library[it.name()] = it->asString();
    }
    FUZZ_CHECK(library == StrictMembers(object));
}

// The input cut at its zero bytes into names and values: the writer's document of them
// is taken and read back unchanged.
void CheckWrittenDocument(const std::string& text) {
    Json::Value document(Json::objectValue);
    Members expected;
    std::size_t start = 0;
    std::string name;
    bool haveName = false;
    while (start <= text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string piece = text.substr(start, end - start);
        if (haveName) {
            document[name] = piece;
            expected[name] = piece;
        } else {
            name = piece;
        }
        haveName = !haveName;
        start = end + 1;
    }
    if (!zotp::IsUtf8Document(document)) {
        return;
    }
    zotp::FlatJsonObject object;
    FUZZ_CHECK(object.Parse(zotp::RenderCompact(document)));
    FUZZ_CHECK(StrictMembers(object) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckAgainstLibrary(text);
    CheckWrittenDocument(text);
    return 0;
}
