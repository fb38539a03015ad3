/*
 * Checks that the language catalogue is loaded once, that its texts fill the shared g_Language,
 * and that a start picks the right language. A test writes a catalogue file, sets the current code
 * where the lookup needs one, then calls the loader, GetShowList, GetLanguageText or InitLans and
 * compares results. The loader, GetShowList and InitLans give 0 for success and -1 for failure. A
 * loaded catalogue stays in memory, so a test that needs another one after a successful load sets
 * the path again first.
 */
#include <gtest/gtest.h>

#include <string>

#include "BuildSettings.h"
#include "LanguageFixture.h"
#include "i18n/Language.h"
#include "storage/LanType.h"

namespace zotp::test {
namespace {

// A small two-language catalogue; "eng" has a short tray menu and lacks "only_chs".
const char kCatalogue[] = R"({
  "lans": ["chs", "eng"],
  "chs": {
    "showlanguage": ["简体中文", "英文"],
    "traymenu": ["设置", "升级", "显示", "退出"],
    "main_title": "令牌",
    "err_pinCheck": "PIN码太短",
    "msg_btnYes": "是",
    "only_chs": "中文独有"
  },
  "eng": {
    "showlanguage": ["Chinese", "English"],
    "traymenu": ["Configure", "Upgrade"],
    "main_title": "Token",
    "err_pinCheck": "PIN too short",
    "msg_btnYes": "Yes"
  }
})";

// Builds "major.minor.patch" from the build constants, so the title tests follow a version change
// without edits.
std::u16string BuildVersion() {
    const std::string version = std::to_string(build::kVersionMajor) + "." +
                                std::to_string(build::kVersionMinor) + "." +
                                std::to_string(build::kVersionPatch);
    // Copying char by char into UTF-16 is enough here because the text holds just digits and dots.
    return std::u16string(version.begin(), version.end());
}

using CatalogueLoadTest = LanguageTest;

TEST_F(CatalogueLoadTest, LoadsOnceAndNeverReadsTheFileAgain) {
    WriteCatalogue(Gbk(kCatalogue));
    SetLanType("chs");
    ASSERT_EQ(EnsureCatalogueLoaded(), 0);

    // Neither a replaced nor a deleted file changes the loaded catalogue.
    WriteCatalogue(R"({"chs": {"err_pinCheck": "replaced"}})");
    // The file now holds "replaced" for this key, so the old text on the next line can only come
    // from memory.
    EXPECT_EQ(EnsureCatalogueLoaded(), 0);
    EXPECT_EQ(GetLanguageText("err_pinCheck"), u"PIN码太短");
    RemoveCatalogue();
    EXPECT_EQ(EnsureCatalogueLoaded(), 0);
    EXPECT_EQ(GetLanguageText("err_pinCheck"), u"PIN码太短");
    // GetShowList also works with the file gone, which shows that it uses the same catalogue in
    // memory.
    EXPECT_EQ(g_Language.GetShowList("chs"), 0);
}

// A failed load must not be remembered as final: first there is no file, then broken JSON, then a
// good file, all without setting the path again.
TEST_F(CatalogueLoadTest, RetriesAfterAFailedLoad) {
    SetLanType("eng");
    EXPECT_EQ(EnsureCatalogueLoaded(), -1);
    // A lookup without a catalogue gives empty text instead of an error.
    EXPECT_EQ(GetLanguageText("err_pinCheck"), u"");
    WriteCatalogue("{ not json");
    EXPECT_EQ(EnsureCatalogueLoaded(), -1);
    WriteCatalogue(Gbk(kCatalogue));
    EXPECT_EQ(EnsureCatalogueLoaded(), 0);
    EXPECT_EQ(GetLanguageText("err_pinCheck"), u"PIN too short");
}

// Valid JSON alone is not enough: the root must be an array or object with at least one element.
// So "{}" and "42" give -1, while "[1]" gives 0 although it holds no language at all.
TEST_F(CatalogueLoadTest, UsableOnlyWithAtLeastOneElement) {
    const struct {
        const char* bytes;
        int expected;
    } cases[] = {
        {"", -1},
        {"{}", -1},
        {"[]", -1},
        {"  {  }  \n", -1},
        {"\"text\"", -1},
        {"42", -1},
        {"null", -1},
        {"{\"lans\": [", -1},
        {"[1]", 0},
        {"{\"eng\": {}}", 0},
        {"// comments are allowed\n{\"eng\": {} /* here too */}", 0},
    };
    for (const auto& c : cases) {
        // Setting the path again makes the next load read the file, even after a row that loaded
        // successfully.
        SetCataloguePathForTesting(m_catalogue);
        WriteCatalogue(c.bytes);
        EXPECT_EQ(EnsureCatalogueLoaded(), c.expected) << "catalogue: " << c.bytes;
    }
}

TEST_F(CatalogueLoadTest, NestingBeyondTheParserLimitIsUnreadableNotACrash) {
    // jsoncpp stops at 1000 nested values by default, so 1100 lies a little beyond that limit and
    // 100000 far beyond it.
    for (const std::size_t depth : {std::size_t{1100}, std::size_t{100000}}) {
        SetCataloguePathForTesting(m_catalogue);
        WriteCatalogue("{\"eng\":" + std::string(depth, '['));
        EXPECT_EQ(EnsureCatalogueLoaded(), -1) << depth;
        // With the brackets closed the text is well-formed JSON, so depth is the one remaining
        // reason for the -1.
        WriteCatalogue("{\"eng\":" + std::string(depth, '[') + std::string(depth, ']') + "}");
        EXPECT_EQ(EnsureCatalogueLoaded(), -1) << depth;
    }
    // The failures leave nothing behind: a good file at the same path loads without a reset.
    WriteCatalogue(Gbk(kCatalogue));
    EXPECT_EQ(EnsureCatalogueLoaded(), 0);
}

using ShowListTest = LanguageTest;

// One call with a complete language must fill every part of g_Language that the window, the tray
// and the dialogs take their texts from.
TEST_F(ShowListTest, FillsListsTitleTrayMenuAndCommonTexts) {
    WriteCatalogue(Gbk(kCatalogue));
    ASSERT_EQ(g_Language.GetShowList("chs"), 0);
    EXPECT_EQ(g_Language.m_vecLans, (std::vector<std::string>{"chs", "eng"}));
    EXPECT_EQ(g_Language.m_nLanCount, 2);
    // Positions count from 1, so "chs", the first entry of "lans", is 1 and "eng" is 2.
    EXPECT_EQ(g_Language.m_nCurLan, 1);
    EXPECT_EQ(g_Language.m_vecShowLans, (std::vector<std::u16string>{u"简体中文", u"英文"}));
    EXPECT_EQ(g_Language.m_strTrayMenu,
              (std::array<std::u16string, 4>{u"设置", u"升级", u"显示", u"退出"}));
    EXPECT_EQ(g_Language.m_strVersion, BuildVersion());
    EXPECT_EQ(g_Language.m_strTitle, u"令牌V" + BuildVersion());
    EXPECT_EQ(g_Language.m_common.err_pinCheck, u"PIN码太短");
    EXPECT_EQ(g_Language.m_common.msg_btnYes, u"是");
    // The catalogue has no "msg_btnNo", and a missing text becomes an empty string without making
    // the call fail.
    EXPECT_EQ(g_Language.m_common.msg_btnNo, u"");
}

TEST_F(ShowListTest, TitleJoinsMainTitleAndVersionWithV) {
    WriteCatalogue(Gbk(kCatalogue));
    ASSERT_EQ(g_Language.GetShowList("eng"), 0);
    EXPECT_EQ(g_Language.m_strTitle, u"TokenV" + BuildVersion());
}

// The 200 letters alone pass the limit, so the cut drops the last 73 of them together with the "V"
// and the version. The one-item tray menu is there because a language without one is refused.
TEST_F(ShowListTest, TitleIsCutTo127Characters) {
    const std::string longTitle(200, 'T');
    WriteCatalogue(R"({"eng": {"traymenu": ["a"], "main_title": ")" + longTitle + R"("}})");
    ASSERT_EQ(g_Language.GetShowList("eng"), 0);
    EXPECT_EQ(g_Language.m_strTitle, std::u16string(127, u'T'));
}

TEST_F(ShowListTest, ShortTrayMenuLeavesTheOtherItemsAlone) {
    WriteCatalogue(Gbk(kCatalogue));
    ASSERT_EQ(g_Language.GetShowList("eng"), 0);
    // g_Language is fresh here, so the two items that "eng" does not name are still empty.
    EXPECT_EQ(g_Language.m_strTrayMenu,
              (std::array<std::u16string, 4>{u"Configure", u"Upgrade", u"", u""}));

    // After the four-item language, the two-item one replaces only items 0 and 1.
    ASSERT_EQ(g_Language.GetShowList("chs"), 0);
    ASSERT_EQ(g_Language.GetShowList("eng"), 0);
    EXPECT_EQ(g_Language.m_strTrayMenu,
              (std::array<std::u16string, 4>{u"Configure", u"Upgrade", u"显示", u"退出"}));
}

// The tray menu has four places, so "5" and "6" have nowhere to go and the call still succeeds.
TEST_F(ShowListTest, ExtraTrayMenuElementsAreIgnored) {
    WriteCatalogue(R"({"eng": {"traymenu": ["1", "2", "3", "4", "5", "6"]}})");
    ASSERT_EQ(g_Language.GetShowList("eng"), 0);
    EXPECT_EQ(g_Language.m_strTrayMenu, (std::array<std::u16string, 4>{u"1", u"2", u"3", u"4"}));
}

// Each case loads the good language "eng" first and then "bad", to show which fields a refused
// language has already changed and which still hold the values of "eng".
TEST_F(ShowListTest, RefusesALanguageWithoutUsableTrayMenu) {
    const struct {
        const char* name;
        const char* language;
    } cases[] = {
        {"missing", R"({"main_title": "New", "err_pinCheck": "new"})"},
        {"empty array", R"({"traymenu": [], "main_title": "New", "err_pinCheck": "new"})"},
        {"string", R"({"traymenu": "Quit", "main_title": "New", "err_pinCheck": "new"})"},
        {"language not an object", R"("xx")"},
    };
    for (const auto& c : cases) {
        SetCataloguePathForTesting(m_catalogue);
        WriteCatalogue(std::string(R"({"lans": ["eng", "bad"], "eng": {"traymenu": ["Quit"],
            "main_title": "Old", "err_pinCheck": "old", "showlanguage": ["E", "B"]}, "bad": )") +
                       c.language + "}");
        // Starts from empty fields, so that values left by the previous case cannot satisfy the
        // checks.
        g_Language = CLanguage();
        ASSERT_EQ(g_Language.GetShowList("eng"), 0) << c.name;
        const std::u16string oldTitle = g_Language.m_strTitle;

        EXPECT_EQ(g_Language.GetShowList("bad"), -1) << c.name;
        // The lists are already refilled; everything after them keeps its value.
        EXPECT_EQ(g_Language.m_nCurLan, 2) << c.name;
        // "bad" has no "showlanguage", and the two names taken from "eng" are dropped, not kept.
        EXPECT_TRUE(g_Language.m_vecShowLans.empty()) << c.name;
        EXPECT_EQ(g_Language.m_strTrayMenu[0], u"Quit") << c.name;
        EXPECT_EQ(g_Language.m_strTitle, oldTitle) << c.name;
        EXPECT_EQ(g_Language.m_common.err_pinCheck, u"old") << c.name;
    }
}

// Codes are compared exactly, so "Eng" does not find "eng".
TEST_F(ShowListTest, RefusesAnEmptyOrUnknownCode) {
    WriteCatalogue(Gbk(kCatalogue));
    EXPECT_EQ(g_Language.GetShowList(""), -1);
    EXPECT_EQ(g_Language.GetShowList("fra"), -1);
    EXPECT_EQ(g_Language.GetShowList("Eng"), -1);
}

// The fixture sets a path but writes no file, so the call fails before it fills any field checked
// here.
TEST_F(ShowListTest, FailsWithoutCatalogue) {
    EXPECT_EQ(g_Language.GetShowList("eng"), -1);
    EXPECT_TRUE(g_Language.m_vecLans.empty());
    EXPECT_EQ(g_Language.m_strTitle, u"");
}

TEST_F(ShowListTest, CurrentPositionIsKeptWhenTheCodeIsNotListed) {
    WriteCatalogue(R"({"lans": ["chs", "eng"],
        "chs": {"traymenu": ["c"]}, "eng": {"traymenu": ["e"]}, "hidden": {"traymenu": ["h"]}})");
    // 0 means that no listed language has been found yet, since positions start at 1.
    EXPECT_EQ(g_Language.m_nCurLan, 0);
    ASSERT_EQ(g_Language.GetShowList("eng"), 0);
    EXPECT_EQ(g_Language.m_nCurLan, 2);
    // A language the list does not name still loads, but the position stays.
    ASSERT_EQ(g_Language.GetShowList("hidden"), 0);
    EXPECT_EQ(g_Language.m_nCurLan, 2);
    EXPECT_EQ(g_Language.m_strTrayMenu[0], u"h");
    // "missing" is neither in the list nor in the catalogue: the call fails, and the position
    // still points at "eng".
    EXPECT_EQ(g_Language.GetShowList("missing"), -1);
    EXPECT_EQ(g_Language.m_nCurLan, 2);
    ASSERT_EQ(g_Language.GetShowList("chs"), 0);
    EXPECT_EQ(g_Language.m_nCurLan, 1);
}

// "lans" and the language objects are read independently, so texts load although there is no list
// to choose from.
TEST_F(ShowListTest, MissingLanguageListLeavesTheListEmptyButLoadsTexts) {
    WriteCatalogue(R"({"eng": {"traymenu": ["Quit"], "msg_btnNo": "No"}})");
    ASSERT_EQ(g_Language.GetShowList("eng"), 0);
    EXPECT_TRUE(g_Language.m_vecLans.empty());
    EXPECT_EQ(g_Language.m_nLanCount, 0);
    EXPECT_EQ(g_Language.m_common.msg_btnNo, u"No");
}

// jsoncpp throws when an array or object is asked for its string, so the reader has to turn such
// values into empty text itself.
TEST_F(ShowListTest, UnusualValueTypesNeverThrow) {
    WriteCatalogue(R"({"lans": ["eng", 7, {"x": 1}], "eng": {"traymenu": [null, 5, ["x"], true],
        "showlanguage": "English", "main_title": {"a": "b"}, "err_pinCheck": 42}})");
    ASSERT_EQ(g_Language.GetShowList("eng"), 0);
    // Scalars become their text and other types become empty, but each entry keeps its place: 7
    // gives "7" and the object gives "", so the count stays three.
    EXPECT_EQ(g_Language.m_vecLans, (std::vector<std::string>{"eng", "7", ""}));
    EXPECT_TRUE(g_Language.m_vecShowLans.empty());
    // A null gives empty text, 5 gives "5", the inner array gives empty text and true gives
    // "true". The array has four elements, which is enough to count as a usable tray menu.
    EXPECT_EQ(g_Language.m_strTrayMenu, (std::array<std::u16string, 4>{u"", u"5", u"", u"true"}));
    // "main_title" is an object and counts as empty, which leaves just the "V" and the version.
    EXPECT_EQ(g_Language.m_strTitle, u"V" + BuildVersion());
    EXPECT_EQ(g_Language.m_common.err_pinCheck, u"42");
}

TEST_F(ShowListTest, ArrayCatalogueLoadsButHasNoLanguages) {
    WriteCatalogue("[1, 2]");
    SetLanType("eng");
    EXPECT_EQ(g_Language.GetShowList("eng"), -1);
    EXPECT_EQ(GetLanguageText("err_pinCheck"), u"");
    // The login texts have no language to come from either, yet this call reports success, unlike
    // GetShowList above.
    EXPECT_EQ(g_Language.LoadLoginTexts(), 0);
}

TEST_F(ShowListTest, Utf8StoredTextDoesNotComeOutAsWritten) {
    // The catalogue is code page 936; UTF-8 bytes there are not the intended text.
    WriteCatalogue(R"({"chs": {"traymenu": ["退出"], "err_pinCheck": "PIN码太短"}})");
    // The keys are ASCII and the same bytes in both encodings, so the load succeeds and only the
    // Chinese values differ.
    ASSERT_EQ(g_Language.GetShowList("chs"), 0);
    EXPECT_NE(g_Language.m_strTrayMenu[0], u"退出");
    EXPECT_NE(g_Language.m_common.err_pinCheck, u"PIN码太短");
}

using LanguageTextTest = LanguageTest;

// A lookup never falls back to the other language: "only_chs" exists in "chs" alone and is empty
// under "eng".
TEST_F(LanguageTextTest, ReadsOnlyTheCurrentLanguage) {
    WriteCatalogue(Gbk(kCatalogue));
    SetLanType("chs");
    EXPECT_EQ(GetLanguageText("only_chs"), u"中文独有");
    EXPECT_EQ(GetLanguageText("msg_btnYes"), u"是");
    SetLanType("eng");
    EXPECT_EQ(GetLanguageText("only_chs"), u"");
    EXPECT_EQ(GetLanguageText("msg_btnYes"), u"Yes");
    EXPECT_EQ(GetLanguageText("err_7"), u"");
    SetLanType("");
    EXPECT_EQ(GetLanguageText("msg_btnYes"), u"");
    // "lans" is a member of the catalogue but an array, so using it as a language code must give
    // empty text and not throw.
    SetLanType("lans");
    EXPECT_EQ(GetLanguageText("msg_btnYes"), u"");
}

using InitLansTest = LanguageTest;

// The variables count in the usual POSIX order: LC_ALL, then LC_MESSAGES, then LANG. A value for
// Chinese selects "chs". In the fifth row LC_ALL names English and wins over two Chinese values,
// and with nothing set the choice is "eng".
TEST_F(InitLansTest, FirstStartChoosesTheLanguageFromTheLocaleAndStoresIt) {
    const struct {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, "zh_CN.UTF-8", "chs"},
        {nullptr, nullptr, "zh_TW.Big5", "chs"},
        {nullptr, nullptr, "en_US.UTF-8", "eng"},
        {nullptr, "zh_HK.UTF-8", "en_GB.UTF-8", "chs"},
        {"en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", "eng"},
        {nullptr, nullptr, nullptr, "eng"},
    };
    WriteCatalogue(Gbk(kCatalogue));
    for (const auto& c : cases) {
        // The previous row stored its choice, and a stored choice would win over the locale of
        // this row.
        std::filesystem::remove(LanTypePath());
        // All three variables are set or cleared in every row, so the locale of the machine
        // running the tests cannot decide the result.
        ScopedEnv lcAll("LC_ALL", c.lcAll ? std::optional<std::string>(c.lcAll) : std::nullopt);
        ScopedEnv lcMessages(
            "LC_MESSAGES", c.lcMessages ? std::optional<std::string>(c.lcMessages) : std::nullopt);
        ScopedEnv lang("LANG", c.lang ? std::optional<std::string>(c.lang) : std::nullopt);
        g_Language = CLanguage();

        EXPECT_EQ(InitLans(true), 0) << c.expected;
        EXPECT_EQ(GetLanType(), c.expected);
        EXPECT_EQ(ReadLanType(), c.expected);
        // The position counts from 1 and the vector from 0: "chs" is position 1 and index 0.
        EXPECT_EQ(g_Language.m_vecLans[g_Language.m_nCurLan - 1], c.expected);
    }
}

// The locale asks for "chs", so "eng" can come from the stored file alone.
TEST_F(InitLansTest, StoredChoiceWinsOverTheLocale) {
    WriteCatalogue(Gbk(kCatalogue));
    ScopedEnv lang("LANG", "zh_CN.UTF-8");
    ScopedEnv lcAll("LC_ALL", std::nullopt);
    ScopedEnv lcMessages("LC_MESSAGES", std::nullopt);
    WriteLanTypeFile(R"({"lanType":"eng"})");
    ASSERT_EQ(InitLans(true), 0);
    EXPECT_EQ(GetLanType(), "eng");
    EXPECT_EQ(g_Language.m_common.err_pinCheck, u"PIN too short");
}

// A lanType.json the catalogue cannot serve starts in the default language instead of
// ending every start; the file stays as it is until the user chooses a language.
TEST_F(InitLansTest, UnusableStoredChoiceFallsBackToTheDefaultLanguage) {
    WriteCatalogue(Gbk(kCatalogue));
    // The Chinese locale makes "chs" the default, which differs from the "eng" that some of these
    // files mention.
    ScopedEnv lang("LANG", "zh_CN.UTF-8");
    ScopedEnv lcAll("LC_ALL", std::nullopt);
    ScopedEnv lcMessages("LC_MESSAGES", std::nullopt);
    for (const std::string& stored : {
             std::string(R"({"language":"eng"})"),  // no choice in it
             std::string(R"({"lanType":"fra"})"),   // not in the catalogue
             std::string(R"({"lanType":"lans"})"),  // the list, not a language
             std::string(R"({"lanType":7})"),
             std::string("{\"lanType\":\"en"),  // cut short
             std::string(100000, '['),          // deeper than the parser goes
         }) {
        WriteLanTypeFile(stored);
        g_Language = CLanguage();
        // Clears the code set by the previous row, so "chs" must be chosen again each time.
        SetLanType("");
        // Messages show the first 40 characters only, because one of the rows is 100000 characters
        // long.
        EXPECT_EQ(InitLans(true), 0) << stored.substr(0, 40);
        EXPECT_EQ(GetLanType(), "chs") << stored.substr(0, 40);
        EXPECT_EQ(StartupLanType(), "chs");
        EXPECT_EQ(ReadFileBytes(LanTypePath()), stored);
    }
}

// With no catalogue there is not even a default language to fall back to, so InitLans reports
// failure.
TEST_F(InitLansTest, MissingCatalogueEndsTheStart) {
    EXPECT_EQ(InitLans(true), -1);
}

TEST_F(InitLansTest, AfterAChangeStoresTheCurrentCode) {
    WriteCatalogue(Gbk(kCatalogue));
    WriteLanTypeFile(R"({"lanType":"chs"})");
    ASSERT_EQ(InitLans(true), 0);
    // This changes the code in memory alone; the file still says "chs" until the next call.
    SetLanType("eng");
    // With false, InitLans takes the current code instead of the stored one, writes it to the file
    // and refills g_Language from it.
    ASSERT_EQ(InitLans(false), 0);
    EXPECT_EQ(ReadLanType(), "eng");
    EXPECT_EQ(g_Language.m_common.msg_btnYes, u"Yes");
    EXPECT_EQ(g_Language.m_nCurLan, 2);
}

}  // namespace
}  // namespace zotp::test
