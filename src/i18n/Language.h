// The language catalogue (language.json beside the program, texts in code page 936) and the
// interface texts of the current language.
#pragma once

#include <json/value.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "i18n/CurrentLanType.h"
#include "i18n/LanguageTexts.h"

namespace zotp {

// All texts of the current language. One instance, g_Language, read and written on the
// user-interface thread only; workers use GetLanguageText instead.
class CLanguage {
public:
    virtual ~CLanguage() = default;

    // Loads the language list, display names, tray menu, title and common texts of `code`.
    // 0 on success; -1 when the catalogue is unusable or `code` has no non-empty "traymenu"
    // (the lists are then already refilled, every other text keeps its value).
    int GetShowList(const std::string& code);

    // Group loaders: refill one dialog's texts from the current language. -1 (nothing
    // changed) when the catalogue is unusable, else 0; a missing key gives an empty text.
    int LoadSetPinTexts();
    int LoadRegTexts();
    int LoadNoEmIdTexts();
    int LoadTrayConfigTexts();
    int LoadMainTabTexts();
    int LoadLoginTexts();
    int LoadModifyPinTexts();
    int LoadUpgradeTexts();

    std::u16string m_strTitle;    // "main_title" + "V" + version, the shared caption title
    std::u16string m_strVersion;  // the program's version text
    int m_nCurLan = 0;    // 1-based position of the current code in m_vecLans; 0 if never found
    int m_nLanCount = 0;  // number of elements of "lans"
    std::vector<std::string> m_vecLans;           // language codes in catalogue order
    std::vector<std::u16string> m_vecShowLans;    // display names, written in the current language
    std::array<std::u16string, 4> m_strTrayMenu;  // Configure, Upgrade, Show, Quit

    CommonTexts m_common;
    SetPinTexts m_setPin;
    RegTexts m_reg;
    NoEmIdTexts m_noEmId;
    TrayConfigTexts m_trayConfig;
    MainTabTexts m_mainTab;
    LoginTexts m_login;
    ModifyPinTexts m_modifyPin;
    UpgradeTexts m_upgrade;
};

extern CLanguage g_Language;

// The parsed catalogue: empty until the first successful load, then never changed again,
// which is what lets workers read it without a lock. Written only by EnsureCatalogueLoaded.
extern Json::Value g_jsonLanguage;

// 0 when the catalogue is loaded (reading language.json at the first call that needs it,
// and again after every failed attempt); -1 when it is missing, not JSON, or empty.
int EnsureCatalogueLoaded();

// True when the catalogue lists `code` in "lans" and has its texts.
bool IsCatalogueLanguage(const std::string& code);

// The language a start begins with: the code from lanType.json when the catalogue has
// it, else (first start, damaged file, unknown code) the user's default language.
// Writes nothing.
std::string StartupLanType();

// Chooses and loads the current language. At start-up: StartupLanType(), stored in
// lanType.json on a first start (no file). Afterwards: stores the current code. -1 when
// the texts of the current language cannot be loaded.
int InitLans(bool atStartup);

// The text of `key` in the current language, or empty. Safe to call from worker threads.
std::u16string GetLanguageText(const std::string& key);

// Every text key the program reads from a language object ("main_title", the common texts,
// each group's keys once, and the fallback server error "err_netUnknown").
std::vector<std::string> LanguageTextKeys();

// Test only: read the catalogue from `path` (nullopt: beside the program again) and forget
// the catalogue loaded so far. Never call it while another thread may read the catalogue.
void SetCataloguePathForTesting(std::optional<std::filesystem::path> path);

}  // namespace zotp
