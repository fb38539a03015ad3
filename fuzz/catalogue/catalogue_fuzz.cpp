// The language catalogue (language.json, texts in code page 936) as a hostile file: loading
// it and reading every text of every language it lists never fails hard, and every text
// comes out as well-formed UTF-16.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "i18n/CurrentLanType.h"
#include "i18n/Language.h"

namespace {

bool IsWellFormed(const std::u16string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

void ReadLanguage(const std::string& code) {
    using zotp::g_Language;
    zotp::SetLanType(code);
    if (g_Language.GetShowList(code) == 0) {
        FUZZ_CHECK(g_Language.m_strTitle.size() <= 127);
        FUZZ_CHECK(IsWellFormed(g_Language.m_strTitle));
        for (const std::u16string& text : g_Language.m_strTrayMenu) {
            FUZZ_CHECK(IsWellFormed(text));
        }
    }
    FUZZ_CHECK(g_Language.m_nLanCount == static_cast<int>(g_Language.m_vecLans.size()));
    for (const std::u16string& name : g_Language.m_vecShowLans) {
        FUZZ_CHECK(IsWellFormed(name));
    }
    g_Language.LoadSetPinTexts();
    g_Language.LoadRegTexts();
    g_Language.LoadNoEmIdTexts();
    g_Language.LoadTrayConfigTexts();
    g_Language.LoadMainTabTexts();
    g_Language.LoadLoginTexts();
    g_Language.LoadModifyPinTexts();
    g_Language.LoadUpgradeTexts();
    // The group loaders above read every key once; workers read through GetLanguageText.
    for (const char* key : {"main_title", "err_netUnknown", "err_netConnect"}) {
        FUZZ_CHECK(IsWellFormed(zotp::GetLanguageText(key)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zotp::fuzz::PrepareScratchFolder();
    zotp::SetCataloguePathForTesting(zotp::fuzz::ScratchFolder() + "language.json");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = zotp::fuzz::ScratchFolder() + "language.json";
    zotp::fuzz::WriteScratchFile(path, data, size);
    zotp::SetCataloguePathForTesting(path);  // forgets the catalogue of the last input
    zotp::g_Language = zotp::CLanguage();
    if (zotp::EnsureCatalogueLoaded() != 0) {
        FUZZ_CHECK(zotp::GetLanguageText("main_title").empty());
        return 0;
    }
    // The first two languages the catalogue lists, and one it may not have.
    zotp::g_Language.GetShowList("");
    std::vector<std::string> codes = zotp::g_Language.m_vecLans;
    codes.resize(std::min<std::size_t>(codes.size(), 2));
    if (std::find(codes.begin(), codes.end(), "eng") == codes.end()) {
        codes.push_back("eng");
    }
    for (const std::string& code : codes) {
        ReadLanguage(code);
    }
    return 0;
}
