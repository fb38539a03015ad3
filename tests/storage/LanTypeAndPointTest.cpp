/*
 * Checks the two small per-user files, lanType.json for the language and point.json for a pair of
 * integers. Each is written and compared byte for byte, then read back, and afterwards read from
 * hand-made content, good and bad. The fixture points XDG_DATA_HOME at a temporary folder, so the
 * functions under test and the direct file access meet in the same place.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include "storage/LanType.h"
#include "storage/PointFile.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFileBytes;

class UserFilesTest : public ::testing::Test {
protected:
    // dir has to be declared first: members are built in this order, and both xdg and folder are
    // made from its path. They are destroyed in reverse, so the override ends before the folder
    // object does.
    TempDir dir;
    ScopedEnv xdg{"XDG_DATA_HOME", dir.path().string()};
    fs::path folder = dir.path() / "Zentrel" / "ZentrelOTP64";

    // Puts bytes in place without the writer under test, so the readers can be given content that
    // the writer would not make. The folder is created here because no writer may have run yet.
    void Store(const char* name, const std::string& bytes) {
        fs::create_directories(folder);
        WriteFileBytes(folder / name, bytes);
    }
};

TEST_F(UserFilesTest, LanTypeWritesExactBytesAndReadsBack) {
    EXPECT_EQ(ReadLanType(), "");
    ASSERT_TRUE(WriteLanType("eng"));
    EXPECT_EQ(ReadFileBytes(folder / "lanType.json"), "{\"lanType\":\"eng\"}\r\n");
    EXPECT_EQ(ReadLanType(), "eng");
    ASSERT_TRUE(WriteLanType("chs"));
    EXPECT_EQ(ReadLanType(), "chs");
}

TEST_F(UserFilesTest, LanTypeReadsWhatTheFileHolds) {
    struct Case {
        std::string bytes;
        const char* expected;
    };
    // Anything but an object with a string lanType reads as the empty string, the same result as a
    // missing file.
    const Case cases[] = {
        {"{\"lanType\":\"eng\"}", "eng"},
        {"{\n  \"lanType\" : \"chs\"\n}\n", "chs"},
        {"{\"lanType\":\"eng\"", ""},
        {"{\"lanType\":7}", ""},
        {"{\"lanType\":null}", ""},
        {"{}", ""},
        {"[\"eng\"]", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        Store("lanType.json", c.bytes);
        EXPECT_EQ(ReadLanType(), c.expected) << c.bytes;
    }
}

TEST_F(UserFilesTest, PointWritesExactBytesAndReadsBack) {
    EXPECT_FALSE(PointFileExists());
    // The start values differ from each other and from anything stored, to show that a failed read
    // leaves both outputs untouched.
    int cx = 11;
    int cy = 12;
    EXPECT_FALSE(ReadPointFile(cx, cy));
    EXPECT_EQ(cx, 11);
    EXPECT_EQ(cy, 12);

    ASSERT_TRUE(WritePointFile(640, -20));
    EXPECT_TRUE(PointFileExists());
    EXPECT_EQ(ReadFileBytes(folder / "point.json"), "{\"cx\":640,\"cy\":-20}\r\n");
    ASSERT_TRUE(ReadPointFile(cx, cy));
    EXPECT_EQ(cx, 640);
    EXPECT_EQ(cy, -20);

    // The two ends of the int range must survive the trip through text without overflow or a lost
    // sign.
    ASSERT_TRUE(WritePointFile(INT_MIN, INT_MAX));
    ASSERT_TRUE(ReadPointFile(cx, cy));
    EXPECT_EQ(cx, INT_MIN);
    EXPECT_EQ(cy, INT_MAX);
}

TEST_F(UserFilesTest, PointReadsIntegersOnly) {
    struct Case {
        std::string bytes;
        bool ok;
        int cx;
        int cy;
    };
    // In the false rows the two zeros are not compared. 4294967296 is 2 to the power 32, which
    // would turn into 0 if it were cut down to 32 bits.
    const Case cases[] = {
        {"{\"cx\":100,\"cy\":200}", true, 100, 200},
        {"{ \"cy\" : 5,\n \"cx\" : 0 }", true, 0, 5},
        {"{\"cx\":-1,\"cy\":-2}", true, -1, -2},
        {"{\"cx\":\"100\",\"cy\":200}", false, 0, 0},
        {"{\"cx\":100}", false, 0, 0},
        {"{\"cx\":100,\"cy\":null}", false, 0, 0},
        {"{\"cx\":100.5,\"cy\":200}", false, 0, 0},
        {"{\"cx\":4294967296,\"cy\":1}", false, 0, 0},
        {"{}", false, 0, 0},
        {"[100,200]", false, 0, 0},
        {"{\"cx\":100,", false, 0, 0},
    };
    for (const Case& c : cases) {
        Store("point.json", c.bytes);
        int cx = 77;
        int cy = 88;
        EXPECT_EQ(ReadPointFile(cx, cy), c.ok) << c.bytes;
        // On failure both outputs keep 77 and 88, even where one member was good: with cx 100 and
        // cy null, cx must not become 100.
        EXPECT_EQ(cx, c.ok ? c.cx : 77) << c.bytes;
        EXPECT_EQ(cy, c.ok ? c.cy : 88) << c.bytes;
    }
}

TEST(UserFiles, NothingIsStoredWithoutADataFolder) {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_FALSE(WriteLanType("eng"));
    EXPECT_EQ(ReadLanType(), "");
    EXPECT_FALSE(WritePointFile(1, 2));
    EXPECT_FALSE(PointFileExists());
}

TEST_F(UserFilesTest, WritersReportAFileThatCannotBeReplaced) {
    // A folder with something in it takes each file's name. A file cannot be renamed over a
    // folder, so both writers have to report failure.
    fs::create_directories(folder / "lanType.json" / "inner");
    fs::create_directories(folder / "point.json" / "inner");
    EXPECT_FALSE(WriteLanType("eng"));
    EXPECT_FALSE(WritePointFile(1, 2));
}

}  // namespace
}  // namespace zotp
