/*
 * Checks how the configuration record is written to config.json and read back. Tests build a
 * record with Record, save it and compare the raw bytes, or store hand-made bytes and load them,
 * so writer and reader are also tested apart from each other. The fixture gives each test its own
 * data folder through XDG_DATA_HOME. Failed saves are provoked by a file size cap, by text that is
 * not UTF-8 and by a folder without write permission, and each time the earlier file must be
 * unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "storage/FileSizeCap.h"
#include "storage/ParamEx.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

// Has the shape of a device identifier: four eights in front, then the groups D2C5A1B0, 4E1F,
// 412B, A3C5 and D1E2F3A4B5C6 with an eight between each two.
const char kUuid[] = "8888D2C5A1B084E1F8412B8A3C58D1E2F3A4B5C6";

// A per-user data folder of its own for each test.
class ConfigFileTest : public ::testing::Test {
protected:
    // Keep this order: xdg and folder are initialised from dir, and file from folder, and members
    // are initialised in the order of their declaration.
    TempDir dir;
    ScopedEnv xdg{"XDG_DATA_HOME", dir.path().string()};
    fs::path folder = dir.path() / "Zentrel" / "ZentrelOTP64";
    fs::path file = folder / "config.json";

    // Writes the bytes directly, so a test can present content that SaveConfig would not produce.
    // An earlier config.json is replaced.
    void Store(const std::string& bytes) {
        fs::create_directories(folder);
        WriteFileBytes(file, bytes);
    }
    // Starts from a new record each time, so nothing from an earlier load can hide a member that
    // was not read.
    CParamEx Load() {
        CParamEx param;
        param.LoadConfig();
        return param;
    }
};

// The slots are taken as given, without a limit, so a test can hand the writer more than it may
// store.
CParamEx Record(std::string itCode, std::string deviceId, std::vector<KeySlot> slots) {
    CParamEx param;
    param.itCode = std::move(itCode);
    param.deviceId = std::move(deviceId);
    param.keySlots = std::move(slots);
    return param;
}

// The sealed key comes first and the Mac value second, the reverse of the order in the file. The
// short forms in the tables below follow it too: {"K0", "M0"} stands for OTPKey K0 and Mac M0.
const KeySlot kSlot0{"0123456789ABCDEF0123456789ABCDEF", "89ABCDEF"};
const KeySlot kSlot1{"11111111111111111111111111111111", "11111111"};
const KeySlot kSlot2{"22222222222222222222222222222222", "22222222"};
const KeySlot kSlot3{"33333333333333333333333333333333", "33333333"};

TEST_F(ConfigFileTest, WritesExactBytesAndReadsThemBack) {
    struct Case {
        CParamEx record;
        std::string bytes;
    };
    // Members come out sorted by name, so all Mac members stand before the OTPKey ones. The first
    // slot has no number in its names, the others have 1 to 3. An empty device id leaves UUID out,
    // while an empty login is still written as "". A slot with two empty strings is written, but
    // an empty slot list adds no members.
    const Case cases[] = {
        {Record("zhangsan", kUuid, {kSlot0}),
         R"({"ITCode":"zhangsan","Mac":"89ABCDEF","OTPKey":"0123456789ABCDEF0123456789ABCDEF",)"
         R"("UUID":"8888D2C5A1B084E1F8412B8A3C58D1E2F3A4B5C6"})"
         "\r\n"},
        {Record("zhangsan", "", {kSlot0}),
         R"({"ITCode":"zhangsan","Mac":"89ABCDEF","OTPKey":"0123456789ABCDEF0123456789ABCDEF"})"
         "\r\n"},
        {Record("", "", {}), "{\"ITCode\":\"\"}\r\n"},
        {Record("u", kUuid, {kSlot0, kSlot1}),
         R"({"ITCode":"u","Mac":"89ABCDEF","Mac1":"11111111",)"
         R"("OTPKey":"0123456789ABCDEF0123456789ABCDEF","OTPKey1":"11111111111111111111111111111111",)"
         R"("UUID":"8888D2C5A1B084E1F8412B8A3C58D1E2F3A4B5C6"})"
         "\r\n"},
        {Record("u", kUuid, {kSlot0, kSlot1, kSlot2, kSlot3}),
         R"({"ITCode":"u","Mac":"89ABCDEF","Mac1":"11111111","Mac2":"22222222","Mac3":"33333333",)"
         R"("OTPKey":"0123456789ABCDEF0123456789ABCDEF","OTPKey1":"11111111111111111111111111111111",)"
         R"("OTPKey2":"22222222222222222222222222222222","OTPKey3":"33333333333333333333333333333333",)"
         R"("UUID":"8888D2C5A1B084E1F8412B8A3C58D1E2F3A4B5C6"})"
         "\r\n"},
        // jsoncpp's compact writer escapes every byte outside ASCII.
        {Record("\xE5\xBC\xA0\xE4\xB8\x89", "", {}), "{\"ITCode\":\"\\u5f20\\u4e09\"}\r\n"},
        {Record("quote\"back\\slash", "", {KeySlot{"", ""}}),
         R"({"ITCode":"quote\"back\\slash","Mac":"","OTPKey":""})"
         "\r\n"},
    };
    // Each record replaces the file of the one before. The two-member and four-slot files are
    // followed by shorter ones, so the exact comparison would also reveal leftover bytes.
    for (const Case& c : cases) {
        ASSERT_TRUE(c.record.SaveConfig());
        EXPECT_EQ(ReadFileBytes(file), c.bytes);
        const CParamEx back = Load();
        EXPECT_EQ(back.itCode, c.record.itCode);
        EXPECT_EQ(back.deviceId, c.record.deviceId);
        if (c.record.keySlots.empty()) {
            // A file without slot members still reads as one empty slot.
            EXPECT_EQ(back.keySlots, std::vector<KeySlot>{KeySlot{}});
        } else {
            EXPECT_EQ(back.keySlots, c.record.keySlots);
        }
    }
}

TEST_F(ConfigFileTest, WritesNoMoreThanFourSlots) {
    // The fifth slot is dropped without an error: the save still returns true. It repeats the
    // first slot, so the loaded list must end at kSlot3.
    ASSERT_TRUE(Record("u", kUuid, {kSlot0, kSlot1, kSlot2, kSlot3, kSlot0}).SaveConfig());
    EXPECT_EQ(Load().keySlots, (std::vector<KeySlot>{kSlot0, kSlot1, kSlot2, kSlot3}));
}

TEST_F(ConfigFileTest, CreatesTheFolderAndAPrivateFile) {
    // Proves that the folder is missing beforehand, so the modes checked below come from
    // SaveConfig and not from the test's own setup.
    ASSERT_FALSE(fs::exists(folder));
    ASSERT_TRUE(Record("u", kUuid, {kSlot0}).SaveConfig());
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(ConfigFileExists());
    EXPECT_EQ(GetConfigFilePath(), file.string());
}

// The text counts only up to the first 0xFF byte. A complete object before it is read and the rest
// ignored, but when the byte falls inside a string or between members, what is left is a broken
// object and the record stays empty.
TEST_F(ConfigFileTest, ReadsWhatTheFileHolds) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* itCode;
        const char* deviceId;
        std::vector<KeySlot> slots;
    };
    // Text that yields no object gives no slots at all, while any object, even {}, gives at least
    // the first one. Slots 1 to 3 count only if their Mac member is a string; a missing or wrongly
    // typed key then reads as empty. Gaps close up, so Mac and Mac2 without Mac1 become entries 0
    // and 1, and the place in the list need not match the number in the file.
    const Case cases[] = {
        {"empty object", "{}", "", "", {KeySlot{}}},
        {"empty file", "", "", "", {}},
        {"not json", "ITCode=zhangsan", "", "", {}},
        {"truncated", R"({"ITCode":"zhangsan","Mac":"89AB)", "", "", {}},
        {"array at top", R"([{"ITCode":"zhangsan"}])", "", "", {}},
        {"string at top", R"("zhangsan")", "", "", {}},
        {"number at top", "42", "", "", {}},
        {"null at top", "null", "", "", {}},
        {"null uuid",
         R"({"ITCode":"a","UUID":null,"Mac":"M0","OTPKey":"K0"})",
         "a",
         "",
         {{"K0", "M0"}}},
        {"wrong-typed members",
         R"({"ITCode":7,"UUID":{"x":1},"Mac":["M0"],"OTPKey":true,"Mac1":"M1","OTPKey1":12})",
         "",
         "",
         {KeySlot{}, {"", "M1"}}},
        {"number in Mac2 is no slot",
         R"({"Mac":"M0","OTPKey":"K0","Mac2":22222222,"OTPKey2":"K2"})",
         "",
         "",
         {{"K0", "M0"}}},
        {"null Mac1 is no slot",
         R"({"Mac":"M0","OTPKey":"K0","Mac1":null,"OTPKey1":"K1"})",
         "",
         "",
         {{"K0", "M0"}}},
        {"gap closes up",
         R"({"Mac":"M0","OTPKey":"K0","Mac2":"M2","OTPKey2":"K2"})",
         "",
         "",
         {{"K0", "M0"}, {"K2", "M2"}}},
        {"slot three alone", R"({"Mac3":"M3","OTPKey3":"K3"})", "", "", {KeySlot{}, {"K3", "M3"}}},
        {"Mac1 without OTPKey1", R"({"Mac":"M0","Mac1":"M1"})", "", "", {{"", "M0"}, {"", "M1"}}},
        {"OTPKey1 without Mac1", R"({"Mac":"M0","OTPKey1":"K1"})", "", "", {{"", "M0"}}},
        {"fifth slot ignored",
         R"({"Mac":"M0","Mac1":"M1","Mac2":"M2","Mac3":"M3","Mac4":"M4"})",
         "",
         "",
         {{"", "M0"}, {"", "M1"}, {"", "M2"}, {"", "M3"}}},
        {"pretty printed with comments",
         "{\n  // enrolled by hand\n  \"ITCode\" : \"zhangsan\",\n  \"UUID\" : \"U\",\n"
         "  \"Mac\" : \"M0\",\r\n  \"OTPKey\" : \"K0\"\n}\n",
         "zhangsan",
         "U",
         {{"K0", "M0"}}},
        {"stops at 0xFF",
         std::string(R"({"ITCode":"a","Mac":"M0"})") + "\xFF garbage",
         "a",
         "",
         {{"", "M0"}}},
        {"0xFF inside a string", std::string(R"({"ITCode":"a)") + "\xFF" + R"("})", "", "", {}},
        {"0xFF inside the object",
         std::string(R"({"ITCode":"a",)") + "\xFF" + R"("Mac":"M0"})",
         "",
         "",
         {}},
        {"utf-8 login",
         R"({"ITCode":"\u5f20\u4e09","UUID":"U"})",
         "\xE5\xBC\xA0\xE4\xB8\x89",
         "U",
         {KeySlot{}}},
    };
    for (const Case& c : cases) {
        Store(c.bytes);
        const CParamEx param = Load();
        EXPECT_EQ(param.itCode, c.itCode) << c.name;
        EXPECT_EQ(param.deviceId, c.deviceId) << c.name;
        EXPECT_EQ(param.keySlots, c.slots) << c.name;
    }
}

TEST_F(ConfigFileTest, MissingFileGivesTheEmptyRecord) {
    // The record starts with old values, to show that a failed read empties it and does not leave
    // them for the caller to take as loaded.
    CParamEx param = Record("stale", "stale", {kSlot0});
    EXPECT_FALSE(ReadConfigFile(file.string(), param));
    EXPECT_EQ(param.itCode, "");
    EXPECT_EQ(param.deviceId, "");
    EXPECT_TRUE(param.keySlots.empty());
    EXPECT_FALSE(ConfigFileExists());
}

TEST_F(ConfigFileTest, ReadClearsWhatTheRecordHeld) {
    Store(R"({"Mac":"M0"})");
    // Two old slots against one in the file: the result must be that single slot, so the list is
    // replaced and not added to. The login and device id, which the file lacks, must become empty
    // too.
    CParamEx param = Record("stale", "stale", {kSlot0, kSlot1});
    EXPECT_TRUE(ReadConfigFile(file.string(), param));
    EXPECT_EQ(param.itCode, "");
    EXPECT_EQ(param.deviceId, "");
    EXPECT_EQ(param.keySlots, std::vector<KeySlot>{KeySlot({"", "M0"})});
}

TEST_F(ConfigFileTest, RemoveConfigFileDeletesOnlyThatFile) {
    Store("{}");
    // A neighbour in the same folder shows that neither the folder nor its other files are
    // removed.
    WriteFileBytes(folder / "point.json", R"({"cx":1,"cy":2})");
    EXPECT_TRUE(RemoveConfigFile());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(folder / "point.json"));
    EXPECT_TRUE(RemoveConfigFile());  // nothing left to delete is no failure
}

TEST_F(ConfigFileTest, FailedWriteReportsFalseAndKeepsTheOldFile) {
    ASSERT_TRUE(Record("old", kUuid, {kSlot0}).SaveConfig());
    const std::string before = ReadFileBytes(file);
    {
        // The device id alone has 40 characters, so the new record cannot fit into 16 bytes and
        // its write fails partway. The inner block ends the cap before the checks that follow.
        test::FileSizeCap fullDisk(16);
        EXPECT_FALSE(Record("new", kUuid, {kSlot1}).SaveConfig());
    }
    // The old bytes can survive a write that broke off only if the new text did not go straight
    // into config.json.
    EXPECT_EQ(ReadFileBytes(file), before);
    // Counts the entries of the folder; the one that may remain is config.json.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "a temporary file was left behind";
}

// The writer renders text as \u escapes: bytes that are not UTF-8 would come back as other
// characters (a login the server does not know), so such a record is refused, not changed.
TEST_F(ConfigFileTest, TextThatIsNotUtf8IsRefusedNotChanged) {
    ASSERT_TRUE(Record("old", kUuid, {kSlot0}).SaveConfig());
    const std::string before = ReadFileBytes(file);
    // One bad text for each field. CF starts a two-byte character, but CD cannot continue it; FF
    // does not occur in UTF-8; E4 B8 is a three-byte character cut short; ED A0 80 would encode
    // the surrogate U+D800.
    const CParamEx refused[] = {
        Record("zhang\xCF\xCDsan", kUuid, {kSlot0}),
        Record("zhangsan", std::string(kUuid) + "\xFF", {kSlot0}),
        Record("zhangsan", kUuid, {{"0123456789ABCDEF\xE4\xB8", "89ABCDEF"}}),
        Record("zhangsan", kUuid, {kSlot0, {kSlot1.sealedKey, "\xED\xA0\x80"}}),
    };
    for (const CParamEx& record : refused) {
        EXPECT_FALSE(record.SaveConfig()) << record.itCode;
        EXPECT_EQ(ReadFileBytes(file), before);
    }
    // A refused record must leave no temporary file beside the old one either.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // Well-formed text of any script is written and read back exactly.
    const CParamEx chinese = Record("\xE5\xBC\xA0\xE4\xB8\x89\xF0\x9F\x98\x80", kUuid, {kSlot0});
    ASSERT_TRUE(chinese.SaveConfig());
    const CParamEx loaded = Load();
    EXPECT_EQ(loaded.itCode, chinese.itCode);
    EXPECT_EQ(loaded.keySlots, chinese.keySlots);
}

TEST_F(ConfigFileTest, FailsInAnUnwritableFolder) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root; the full-disk case covers the failure";
    }
    ASSERT_TRUE(Record("old", kUuid, {kSlot0}).SaveConfig());
    const std::string before = ReadFileBytes(file);
    // Mode 0500 forbids new files in the folder, yet the existing config.json could still be
    // overwritten in place. A false result therefore shows that saving depends on creating a file
    // there.
    chmod(folder.c_str(), 0500);
    EXPECT_FALSE(Record("new", kUuid, {kSlot1}).SaveConfig());
    // Restores write access for the cleanup. The check before it does not end the test on failure,
    // so this line is reached either way.
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(ReadFileBytes(file), before);
}

TEST(ConfigFile, NoDataFolderMeansNothingIsStored) {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    // An empty path stands for no data folder. Saving must then fail and not write to some path
    // relative to the working directory.
    EXPECT_EQ(GetConfigFilePath(), "");
    EXPECT_FALSE(ConfigFileExists());
    EXPECT_FALSE(Record("u", kUuid, {kSlot0}).SaveConfig());
    CParamEx param;
    param.LoadConfig();
    // With nothing to read, even the first slot is absent, unlike a file that holds an empty
    // object.
    EXPECT_TRUE(param.keySlots.empty());
}

}  // namespace
}  // namespace zotp
