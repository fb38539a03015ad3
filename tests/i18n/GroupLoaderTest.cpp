#include <gtest/gtest.h>

#include <json/json.h>

#include <set>
#include <string>

#include "LanguageFixture.h"
#include "i18n/Language.h"

namespace zotp::test {
namespace {

// Every field of a record is a text, and the key table names each of them exactly once.
template <class Group, std::size_t N>
constexpr bool CoversEveryField(const std::array<TextField<Group>, N>&) {
    return sizeof(Group) == N * sizeof(std::u16string);
}
static_assert(CoversEveryField(kCommonTextKeys));
static_assert(CoversEveryField(kSetPinTextKeys));
static_assert(CoversEveryField(kRegTextKeys));
static_assert(CoversEveryField(kNoEmIdTextKeys));
static_assert(CoversEveryField(kTrayConfigTextKeys));
static_assert(CoversEveryField(kMainTabTextKeys));
static_assert(CoversEveryField(kLoginTextKeys));
static_assert(CoversEveryField(kModifyPinTextKeys));
static_assert(CoversEveryField(kUpgradeTextKeys));

// The stored text of a key: its own name in the language, with a Chinese mark, so a field
// filled from the wrong key, the wrong language or without conversion shows.
std::string TextFor(const std::string& language, const std::string& key) {
    return language + "文" + key;
}

// A catalogue in which both languages hold every key the program reads.
std::string FullCatalogue() {
    Json::Value root;
    root["lans"].append("chs");
    root["lans"].append("eng");
    for (const char* language : {"chs", "eng"}) {
        Json::Value& object = root[language];
        object["traymenu"].append(TextFor(language, "tray"));
        for (const std::string& key : LanguageTextKeys()) {
            object[key] = TextFor(language, key);
        }
    }
    Json::StreamWriterBuilder writer;
    writer["emitUTF8"] = true;  // raw bytes, so they can be turned into code page 936
    return Gbk(Json::writeString(writer, root));
}

template <class Group, std::size_t N>
void ExpectFilled(const Group& group, const std::array<TextField<Group>, N>& keys,
                  const std::string& language) {
    for (const TextField<Group>& entry : keys) {
        EXPECT_EQ(group.*entry.field, Utf16(TextFor(language, entry.key))) << entry.key;
    }
}

template <class Group, std::size_t N>
void ExpectEmpty(const Group& group, const std::array<TextField<Group>, N>& keys) {
    for (const TextField<Group>& entry : keys) {
        EXPECT_EQ(group.*entry.field, u"") << entry.key;
    }
}

// Runs one loader and checks its whole group, first in one language, then in the other.
template <class Group, std::size_t N>
void CheckLoader(int (CLanguage::*loader)(), Group CLanguage::*group,
                 const std::array<TextField<Group>, N>& keys) {
    for (const char* language : {"chs", "eng"}) {
        SetLanType(language);
        ASSERT_EQ((g_Language.*loader)(), 0);
        ExpectFilled(g_Language.*group, keys, language);
    }
}

using GroupLoaderTest = LanguageTest;

TEST_F(GroupLoaderTest, EveryLoaderFillsEveryFieldOfItsGroup) {
    WriteCatalogue(FullCatalogue());
    CheckLoader(&CLanguage::LoadSetPinTexts, &CLanguage::m_setPin, kSetPinTextKeys);
    CheckLoader(&CLanguage::LoadRegTexts, &CLanguage::m_reg, kRegTextKeys);
    CheckLoader(&CLanguage::LoadNoEmIdTexts, &CLanguage::m_noEmId, kNoEmIdTextKeys);
    CheckLoader(&CLanguage::LoadTrayConfigTexts, &CLanguage::m_trayConfig, kTrayConfigTextKeys);
    CheckLoader(&CLanguage::LoadMainTabTexts, &CLanguage::m_mainTab, kMainTabTextKeys);
    CheckLoader(&CLanguage::LoadLoginTexts, &CLanguage::m_login, kLoginTextKeys);
    CheckLoader(&CLanguage::LoadModifyPinTexts, &CLanguage::m_modifyPin, kModifyPinTextKeys);
    CheckLoader(&CLanguage::LoadUpgradeTexts, &CLanguage::m_upgrade, kUpgradeTextKeys);
}

TEST_F(GroupLoaderTest, ShowListFillsEveryCommonText) {
    WriteCatalogue(FullCatalogue());
    ASSERT_EQ(g_Language.GetShowList("eng"), 0);
    ExpectFilled(g_Language.m_common, kCommonTextKeys, "eng");
    EXPECT_EQ(g_Language.m_strTitle,
              Utf16(TextFor("eng", "main_title")) + u"V" + g_Language.m_strVersion);
}

TEST_F(GroupLoaderTest, LoadersChangeNothingWithoutCatalogue) {
    SetLanType("eng");
    g_Language.m_login.login_status = u"kept";
    EXPECT_EQ(g_Language.LoadLoginTexts(), -1);
    EXPECT_EQ(g_Language.m_login.login_status, u"kept");
    EXPECT_EQ(g_Language.LoadSetPinTexts(), -1);
    EXPECT_EQ(g_Language.LoadRegTexts(), -1);
    EXPECT_EQ(g_Language.LoadNoEmIdTexts(), -1);
    EXPECT_EQ(g_Language.LoadTrayConfigTexts(), -1);
    EXPECT_EQ(g_Language.LoadMainTabTexts(), -1);
    EXPECT_EQ(g_Language.LoadModifyPinTexts(), -1);
    EXPECT_EQ(g_Language.LoadUpgradeTexts(), -1);
    ExpectEmpty(g_Language.m_setPin, kSetPinTextKeys);
}

TEST_F(GroupLoaderTest, MissingKeyEmptiesOnlyItsField) {
    WriteCatalogue(Gbk(R"({"chs": {"pin": "PIN码", "set_btnSet": "设置", "btnClear": "清除"},
                           "eng": {"pin": "PIN", "btnClear": "Clear"}})"));
    SetLanType("chs");
    ASSERT_EQ(g_Language.LoadSetPinTexts(), 0);
    EXPECT_EQ(g_Language.m_setPin.set_btnSet, u"设置");
    SetLanType("eng");
    ASSERT_EQ(g_Language.LoadSetPinTexts(), 0);
    // No fallback to the other language: the Set button simply loses its caption.
    EXPECT_EQ(g_Language.m_setPin.set_btnSet, u"");
    EXPECT_EQ(g_Language.m_setPin.pin, u"PIN");
    EXPECT_EQ(g_Language.m_setPin.btnClear, u"Clear");
}

TEST_F(GroupLoaderTest, SharedKeysReachEveryGroupThatShowsThem) {
    WriteCatalogue(Gbk(R"({"chs": {"pin": "PIN码", "set_pinTips": "至少6位",
                                   "set_pinConfirm": "确认", "btnClear": "清除"}})"));
    SetLanType("chs");
    ASSERT_EQ(g_Language.LoadSetPinTexts(), 0);
    ASSERT_EQ(g_Language.LoadLoginTexts(), 0);
    ASSERT_EQ(g_Language.LoadModifyPinTexts(), 0);
    ASSERT_EQ(g_Language.LoadRegTexts(), 0);
    EXPECT_EQ(g_Language.m_setPin.pin, u"PIN码");
    EXPECT_EQ(g_Language.m_login.pin, u"PIN码");
    EXPECT_EQ(g_Language.m_setPin.set_pinTips, u"至少6位");
    EXPECT_EQ(g_Language.m_login.set_pinTips, u"至少6位");
    EXPECT_EQ(g_Language.m_modifyPin.set_pinTips, u"至少6位");
    EXPECT_EQ(g_Language.m_setPin.set_pinConfirm, u"确认");
    EXPECT_EQ(g_Language.m_modifyPin.set_pinConfirm, u"确认");
    for (const std::u16string* clear :
         {&g_Language.m_setPin.btnClear, &g_Language.m_reg.btnClear, &g_Language.m_login.btnClear,
          &g_Language.m_modifyPin.btnClear}) {
        EXPECT_EQ(*clear, u"清除");
    }
}

TEST_F(GroupLoaderTest, KeyListNamesEachKeyOnce) {
    const std::vector<std::string> keys = LanguageTextKeys();
    std::set<std::string> unique(keys.begin(), keys.end());
    EXPECT_EQ(unique.size(), keys.size());
    // Common texts and group keys, less the repeats of the shared keys (pin and
    // set_pinFPrompt twice, set_pinConfirm twice, set_pinTips three times, btnClear four
    // times), plus the title and the fallback server error.
    EXPECT_EQ(keys.size(), 34u + 9 + 13 + 2 + 6 + 16 + 9 + 12 + 24 - 8 + 2);
    for (const char* key : {"main_title", "err_netUnknown", "tips_title", "update_check2",
                            "err_reg_input_captcha1", "cfg_lanChangedTips", "tab_otp_des"}) {
        EXPECT_TRUE(unique.contains(key)) << key;
    }
}

}  // namespace
}  // namespace zotp::test
