/*
 * Loads the JSON language catalogue once and copies its texts, converted from GBK, into
 * g_Language. EnsureCatalogueLoaded fills g_jsonLanguage on first need, and the lookups here go
 * through it. GetShowList takes over the language list, tray menu, title and common texts for a
 * given code, while the Load functions fill one dialog's group for the code in GetLanType.
 * InitLans ties these together: it settles the code, stores it where needed and then calls
 * GetShowList. After a switch, SetLanType must precede the group loaders, or they still read the
 * old language.
 */
#include "i18n/Language.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "crypto/Encoding.h"
#include "i18n/DefaultLanguage.h"
#include "storage/DataFolders.h"
#include "storage/JsonText.h"
#include "storage/LanType.h"
#include "storage/SmallFile.h"
#include "trace/TraceLog.h"

namespace zotp {

CLanguage g_Language;
// Null until EnsureCatalogueLoaded succeeds. The lookups hand out references into it, so it must
// not be replaced while one is in use.
Json::Value g_jsonLanguage;

namespace {

// The caption title lived in a buffer of 128 wide characters.
constexpr std::size_t kTitleMaxUnits = 127;

// The catalogue is a few tens of KiB; a file far beyond that is not one.
constexpr std::size_t kCatalogueFileLimit = 4 * 1024 * 1024;

// Guards the first load of the catalogue (and the test path); once loaded, the catalogue
// is only read.
std::mutex g_catalogueMutex;
// When unset, the path comes from GetModuleDirFilePath.
std::optional<std::filesystem::path> g_cataloguePathForTesting;

// Serves as the test for a loaded catalogue, so a file holding just {} counts as not loaded.
bool HasElements(const Json::Value& value) {
    return (value.isObject() || value.isArray()) && value.size() > 0;
}

Json::Value ReadCatalogue(const std::filesystem::path& path) {
    std::string bytes;
    Json::Value root;
    if (!ReadSmallFile(path.string(), kCatalogueFileLimit, bytes) || !ParseJsonText(bytes, root)) {
        return Json::Value();
    }
    return root;
}

// A member of an object; null for anything else, so a damaged catalogue never throws.
const Json::Value& Member(const Json::Value& object, const std::string& key) {
    // Static, because the function returns a reference to it.
    static const Json::Value kNull;
    if (!object.isObject()) {
        return kNull;
    }
    // The const operator[] gives a null value for an absent key and inserts nothing, so lookups
    // leave the catalogue unchanged.
    return object[key];
}

// The narrow text of a value: strings as they are, numbers and booleans as written,
// null, arrays and objects as empty.
std::string NarrowText(const Json::Value& value) {
    // asString throws for arrays and objects, so the type is tested first.
    if (value.isString() || value.isNumeric() || value.isBool()) {
        return value.asString();
    }
    return std::string();
}

std::u16string WideText(const Json::Value& value) {
    return GbkToWide(NarrowText(value));
}

// Null for a code the catalogue lacks; texts looked up in it then come out empty.
const Json::Value& LanguageObject(const std::string& code) {
    return Member(g_jsonLanguage, code);
}

// Each table entry pairs a catalogue key with a pointer to the member it fills. A missing key
// empties its field, while a catalogue that cannot be loaded leaves the whole group as it was.
template <class Group, std::size_t N>
int LoadGroup(Group& group, const std::array<TextField<Group>, N>& keys) {
    if (EnsureCatalogueLoaded() != 0) {
        return -1;
    }
    // The code is read once per group, so a switch on another thread cannot mix two languages
    // within it.
    const Json::Value& language = LanguageObject(GetLanType());
    for (const TextField<Group>& entry : keys) {
        group.*entry.field = WideText(Member(language, entry.key));
    }
    return 0;
}

template <class Group, std::size_t N>
void AppendKeys(std::vector<std::string>& out, const std::array<TextField<Group>, N>& keys) {
    for (const TextField<Group>& entry : keys) {
        out.emplace_back(entry.key);
    }
}

// Main title "Abc" and version "1.2" give "AbcV1.2". A longer title is cut to 127 units, or to 126
// if the cut would split a surrogate pair.
std::u16string CaptionTitle(const std::u16string& mainTitle, const std::u16string& version) {
    std::u16string title = mainTitle + u"V" + version;
    if (title.size() > kTitleMaxUnits) {
        title.resize(kTitleMaxUnits);
        // Never leave half of a surrogate pair at the end.
        if (title.back() >= 0xD800 && title.back() <= 0xDBFF) {
            title.pop_back();
        }
    }
    return title;
}

}  // namespace

// The mutex is held while the file is read, so a second caller waits and then finds the catalogue
// ready. A failed load leaves it null and the next call tries again. Callers must not hold
// g_catalogueMutex, which is not recursive.
int EnsureCatalogueLoaded() {
    std::lock_guard<std::mutex> lock(g_catalogueMutex);
    if (HasElements(g_jsonLanguage)) {
        return 0;
    }
    const std::filesystem::path path = g_cataloguePathForTesting
                                           ? *g_cataloguePathForTesting
                                           : std::filesystem::path(GetModuleDirFilePath());
    g_jsonLanguage = ReadCatalogue(path);
    return HasElements(g_jsonLanguage) ? 0 : -1;
}

// Returns -1 in two different states: without a catalogue nothing has changed, but without a tray
// menu the language lists and position are already new while menu, title and common texts are
// still the old ones. The code is taken from the argument; GetLanType is neither read nor set.
int CLanguage::GetShowList(const std::string& code) {
    TraceLog(std::string("GetShowList start\n"));
    if (EnsureCatalogueLoaded() != 0) {
        return -1;
    }
    const Json::Value& lans = Member(g_jsonLanguage, "lans");
    m_vecLans.clear();
    if (lans.isArray()) {
        for (Json::ArrayIndex i = 0; i < lans.size(); ++i) {
            m_vecLans.push_back(NarrowText(lans[i]));
            if (m_vecLans.back() == code) {
                // Counts from 1. A code that is not listed leaves the previous position in place,
                // and of duplicates the last one wins.
                m_nCurLan = static_cast<int>(i) + 1;
            }
        }
    }
    m_nLanCount = static_cast<int>(m_vecLans.size());

    const Json::Value& language = LanguageObject(code);
    // The language names are written in the language being shown and matched to "lans" by
    // position.
    const Json::Value& showLanguage = Member(language, "showlanguage");
    m_vecShowLans.clear();
    if (showLanguage.isArray()) {
        for (const Json::Value& name : showLanguage) {
            m_vecShowLans.push_back(WideText(name));
        }
    }

    const Json::Value& trayMenu = Member(language, "traymenu");
    if (!HasElements(trayMenu)) {
        return -1;
    }
    // Only an array has elements by position; absent ones keep their text.
    if (trayMenu.isArray()) {
        // Elements beyond the slots of m_strTrayMenu are ignored, and a shorter array fills just
        // the first ones.
        const Json::ArrayIndex count =
            std::min<Json::ArrayIndex>(trayMenu.size(), Json::ArrayIndex(m_strTrayMenu.size()));
        for (Json::ArrayIndex i = 0; i < count; ++i) {
            m_strTrayMenu[i] = WideText(trayMenu[i]);
        }
    }

    // Set before the title, which contains it.
    m_strVersion = GbkToWide(GetOwnFileVersion());
    m_strTitle = CaptionTitle(WideText(Member(language, "main_title")), m_strVersion);

    for (const TextField<CommonTexts>& entry : kCommonTextKeys) {
        m_common.*entry.field = WideText(Member(language, entry.key));
    }
    TraceLog(std::string("GetShowList over\n"));
    return 0;
}

// Like the loaders below, uses the code from GetLanType, not the one last passed to GetShowList.
int CLanguage::LoadSetPinTexts() {
    return LoadGroup(m_setPin, kSetPinTextKeys);
}

int CLanguage::LoadRegTexts() {
    return LoadGroup(m_reg, kRegTextKeys);
}

int CLanguage::LoadNoEmIdTexts() {
    return LoadGroup(m_noEmId, kNoEmIdTextKeys);
}

int CLanguage::LoadTrayConfigTexts() {
    return LoadGroup(m_trayConfig, kTrayConfigTextKeys);
}

int CLanguage::LoadMainTabTexts() {
    return LoadGroup(m_mainTab, kMainTabTextKeys);
}

int CLanguage::LoadLoginTexts() {
    return LoadGroup(m_login, kLoginTextKeys);
}

int CLanguage::LoadModifyPinTexts() {
    return LoadGroup(m_modifyPin, kModifyPinTextKeys);
}

int CLanguage::LoadUpgradeTexts() {
    return LoadGroup(m_upgrade, kUpgradeTextKeys);
}

bool IsCatalogueLanguage(const std::string& code) {
    if (code.empty() || EnsureCatalogueLoaded() != 0) {
        return false;
    }
    const Json::Value& lans = Member(g_jsonLanguage, "lans");
    if (!lans.isArray()) {
        return false;
    }
    for (const Json::Value& listed : lans) {
        if (NarrowText(listed) == code) {
            // Being listed is not enough: the catalogue must also hold an object of texts under
            // that code.
            return LanguageObject(code).isObject();
        }
    }
    return false;
}

// The fallback is not checked against the catalogue. If its texts are absent, GetShowList fails
// and InitLans returns -1.
std::string StartupLanType() {
    const std::string stored = ReadLanType();
    return IsCatalogueLanguage(stored) ? stored : UserDefaultLanType();
}

int InitLans(bool atStartup) {
    TraceLog(std::string("InitLans start\n"));
    if (atStartup) {
        // A damaged lanType.json, or one naming a language the catalogue does not have,
        // starts in the user's default language as a first start does; only a first start
        // stores that choice, a file that is there is left for the user's next choice.
        const std::string folder = GetLocalDataFolder();
        std::error_code ec;
        // The file name is appended as it stands, so the folder text has to end in a separator. An
        // empty folder counts as a first start.
        const bool firstStart =
            folder.empty() || !std::filesystem::exists(folder + "lanType.json", ec);
        // Must come before the write below, which stores whatever GetLanType returns.
        SetLanType(StartupLanType());
        if (firstStart) {
            WriteLanType(GetLanType());
        }
    } else {
        WriteLanType(GetLanType());
    }
    if (g_Language.GetShowList(GetLanType()) != 0) {
        return -1;
    }
    TraceLog(std::string("InitLans over\n"));
    return 0;
}

// Looks up a single text without touching g_Language. An unknown key gives the same empty text as
// a missing catalogue.
std::u16string GetLanguageText(const std::string& key) {
    if (EnsureCatalogueLoaded() != 0) {
        return std::u16string();
    }
    return WideText(Member(LanguageObject(GetLanType()), key));
}

std::vector<std::string> LanguageTextKeys() {
    // main_title is in the list by hand because GetShowList reads it directly rather than through
    // a key table.
    std::vector<std::string> keys{"main_title", "err_netUnknown"};
    AppendKeys(keys, kCommonTextKeys);
    AppendKeys(keys, kSetPinTextKeys);
    AppendKeys(keys, kRegTextKeys);
    AppendKeys(keys, kNoEmIdTextKeys);
    AppendKeys(keys, kTrayConfigTextKeys);
    AppendKeys(keys, kMainTabTextKeys);
    AppendKeys(keys, kLoginTextKeys);
    AppendKeys(keys, kModifyPinTextKeys);
    AppendKeys(keys, kUpgradeTextKeys);
    std::set<std::string> seen;
    // Groups may share a key; the first occurrence stays, so a, b, a becomes a, b. The set is
    // captured by reference because the algorithm may copy the predicate, and the copies must
    // share it.
    std::erase_if(keys, [&seen](const std::string& key) { return !seen.insert(key).second; });
    return keys;
}

void SetCataloguePathForTesting(std::optional<std::filesystem::path> path) {
    std::lock_guard<std::mutex> lock(g_catalogueMutex);
    g_cataloguePathForTesting = std::move(path);
    // Emptied so that the next EnsureCatalogueLoaded reads from the new path. Texts already copied
    // into g_Language stay until they are loaded again.
    g_jsonLanguage = Json::Value();
}

}  // namespace zotp
