// Checks over the catalogue the build installs beside the programs.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>

#include "LanguageFixture.h"
#include "crypto/Encoding.h"
#include "i18n/Language.h"

namespace zotp::test {
namespace {

// The built catalogue holds code page 936 bytes, while the source below it is UTF-8. The tests
// compare the two to check the conversion made by the build.
const std::filesystem::path kBuiltCatalogue =
    std::filesystem::path(ZOTP_BINARY_DIR) / "bin" / "language.json";
const std::filesystem::path kSourceCatalogue =
    std::filesystem::path(ZOTP_SOURCE_DIR) / "src" / "res" / "language.utf8.json";

const char* const kLanguages[] = {"chs", "eng"};

// jsoncpp hands string bytes through without converting them, so one parser serves both encodings
// and callers decode the values themselves.
Json::Value Parse(const std::string& bytes) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(bytes.data(), bytes.data() + bytes.size(), &root, &errors)) {
        // Records the failure but goes on, so the caller still gets a value and the later checks
        // report on it.
        ADD_FAILURE() << errors;
    }
    return root;
}

// Columns on screen: a Chinese character takes about two Latin ones.
std::size_t Columns(const std::u16string& text) {
    std::size_t columns = 0;
    for (char16_t c : text) {
        // Counts UTF-16 units: "PIN码" is 1 + 1 + 1 + 2 = 5 columns. A surrogate pair would count
        // as 4, since both halves lie above the bound.
        columns += c < 0x2E80 ? 1 : 2;
    }
    return columns;
}

// Tests here read the two parsed files directly. Those that go through the program's own loader
// must first drop the temporary path set by the base fixture, where no catalogue is written.
class BuiltCatalogueTest : public LanguageTest {
protected:
    void SetUp() override {
        LanguageTest::SetUp();
        m_built = Parse(ReadFileBytes(kBuiltCatalogue));
        m_source = Parse(ReadFileBytes(kSourceCatalogue));
    }

    Json::Value m_built;
    Json::Value m_source;
};

TEST_F(BuiltCatalogueTest, LoadsFromBesideTheProgram) {
    // Without a test path the loader looks for the catalogue beside the program.
    SetCataloguePathForTesting(std::nullopt);
    ASSERT_EQ(EnsureCatalogueLoaded(), 0);
    for (const char* language : kLanguages) {
        SetLanType(language);
        ASSERT_EQ(g_Language.GetShowList(language), 0) << language;
        EXPECT_EQ(g_Language.m_vecLans, (std::vector<std::string>{"chs", "eng"}));
        EXPECT_EQ(g_Language.m_vecShowLans.size(), 2u) << language;
        for (const std::u16string& item : g_Language.m_strTrayMenu) {
            EXPECT_FALSE(item.empty()) << language;
        }
        EXPECT_LE(g_Language.m_strTitle.size(), 127u);
        // The title is cut at 127 characters, so finding the complete version in it shows that
        // "main_title" is short enough to leave room for it.
        EXPECT_NE(g_Language.m_strTitle.find(u"V" + g_Language.m_strVersion), std::u16string::npos);
    }
    // The loop ends with "eng", the second entry of the list.
    EXPECT_EQ(g_Language.m_nCurLan, 2);
}

TEST_F(BuiltCatalogueTest, EveryLanguageHasEveryKeyTheProgramReads) {
    for (const char* language : kLanguages) {
        // Access through a const reference gives null for a missing key and does not add it to the
        // object.
        const Json::Value& object = m_built[language];
        for (const std::string& key : LanguageTextKeys()) {
            const Json::Value& value = object[key];
            EXPECT_TRUE(value.isString()) << language << " " << key;
            // A null reads as an empty string, so a missing key fails both checks and an empty
            // text fails this one.
            EXPECT_FALSE(value.asString().empty()) << language << " " << key;
        }
        ASSERT_TRUE(object["traymenu"].isArray()) << language;
        // Fewer than four items would load, but would leave tray entries with the texts of the
        // language used before.
        EXPECT_EQ(object["traymenu"].size(), 4u) << language;
        ASSERT_TRUE(object["showlanguage"].isArray()) << language;
        // Names are matched to codes by position, so each language needs one name for every entry
        // of "lans".
        EXPECT_EQ(object["showlanguage"].size(), m_built["lans"].size()) << language;
    }
}

TEST_F(BuiltCatalogueTest, EveryValueDecodesFromCodePage936ToTheSourceText) {
    // jsoncpp returns member names sorted, so the order of keys in the files does not matter here.
    ASSERT_EQ(m_built.getMemberNames(), m_source.getMemberNames());
    for (const char* language : kLanguages) {
        const Json::Value& built = m_built[language];
        const Json::Value& source = m_source[language];
        ASSERT_EQ(built.getMemberNames(), source.getMemberNames()) << language;
        for (const std::string& key : source.getMemberNames()) {
            const Json::Value& values = source[key];
            if (values.isArray()) {
                // Equal sizes are required first, because the loop below indexes both arrays with
                // the length of the source.
                ASSERT_EQ(built[key].size(), values.size()) << language << " " << key;
                for (Json::ArrayIndex i = 0; i < values.size(); ++i) {
                    // The built text goes through the program's decoder and the source text
                    // through iconv, so an error in one of them shows up as a difference.
                    EXPECT_EQ(GbkToWide(built[key][i].asString()), Utf16(values[i].asString()))
                        << language << " " << key << "[" << i << "]";
                }
            } else {
                EXPECT_EQ(GbkToWide(built[key].asString()), Utf16(values.asString()))
                    << language << " " << key;
            }
        }
    }
}

TEST_F(BuiltCatalogueTest, ServerRefusalCodesHaveTextsExceptSeven) {
    SetCataloguePathForTesting(std::nullopt);
    for (const char* language : kLanguages) {
        SetLanType(language);
        // Code 7 is left out of this list because it is expected to have no text, as checked
        // below.
        for (const char* code : {"1", "2", "3", "4", "5", "6", "8"}) {
            EXPECT_FALSE(GetLanguageText(std::string("err_") + code).empty())
                << language << " err_" << code;
        }
        // Code 7 falls back to the unknown-error text on purpose.
        EXPECT_TRUE(GetLanguageText("err_7").empty()) << language;
        EXPECT_FALSE(GetLanguageText("err_netUnknown").empty()) << language;
        EXPECT_FALSE(GetLanguageText("err_netConnect").empty()) << language;
        EXPECT_FALSE(GetLanguageText("err_netPrase").empty()) << language;
    }
}

// Long texts would not fail to load, they would just not fit on screen, so their lengths are
// checked here for both languages.
TEST_F(BuiltCatalogueTest, StatusLineAndTrayTextsFitTheirPlaces) {
    const char* const statusKeys[] = {
        "err_pinCheck",
        "err_pinVerify",
        "err_pinEqual",
        "err_pinModify",
        "err_netConnect",
        "err_netPrase",
        "err_netUnknown",
        "err_1",
        "err_2",
        "err_3",
        "err_4",
        "err_5",
        "err_6",
        "err_8",
        "copydata_success",
        "copydata_fail",
        "syncutc_success",
        "syncutc_fail",
        "set_pinStatus",
        "reg_regStatus",
        "reg_itcodeTips",
        "reg_passwordTips",
        "reg_employidTips",
        "err_reg_input_captcha1",
        "login_status",
        "modify_pinStatus",
        "update1",
        "update2",
        "update3",
        "update4",
        "update5",
        "update6",
        "update7",
        "update8",
        "update9",
        "update_installFail",
        "update_check1",
        "update_check2",
    };
    for (const char* language : kLanguages) {
        const Json::Value& object = m_built[language];
        for (const char* key : statusKeys) {
            // The limit of 48 columns allows 48 Latin letters or 24 Chinese characters. A missing
            // key counts as 0 columns and passes, so this checks length and not presence.
            EXPECT_LE(Columns(GbkToWide(object[key].asString())), 48u) << language << " " << key;
        }
        // The tray copies its texts into fields of 64 and 256 wide characters.
        EXPECT_LE(GbkToWide(object["tray_title"].asString()).size(), 63u) << language;
        EXPECT_LE(GbkToWide(object["tray_welcome"].asString()).size(), 255u) << language;
        EXPECT_LE(GbkToWide(object["tray_welcomeClick"].asString()).size(), 255u) << language;
    }
}

}  // namespace
}  // namespace zotp::test
