/*
 * Checks how the per-user and common data folders are worked out from the environment and how they
 * are created on disk. The string cases override XDG_DATA_HOME and HOME through ScopedEnv and
 * compare the returned paths. The creating cases first point one of those variables into a
 * TempDir, so the folders are made there and not in the real home, and then read the mode bits
 * back with stat. The last cases cover the catalogue path beside the program and the version
 * string.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "storage/DataFolders.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// The mask 07777 drops the file type and keeps the permission bits with setuid, setgid and sticky,
// so a private folder compares equal to 0700u. If stat fails, the path is reported and the zeroed
// struct gives mode 0, which fails the caller's comparison as well.
unsigned Mode(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(LocalAppDataPath, ComesFromXdgDataHomeThenHome) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        const char* expected;
    };
    // Trailing slashes shrink to one, and a relative or empty XDG_DATA_HOME counts as unset, so
    // HOME with .local/share/ takes over. If neither is absolute the result is empty. The root "/"
    // must stay "/" and not become "//".
    const Case cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg/"},
        {"/data/xdg///", "/home/u", "/data/xdg/"},
        {"relative/xdg", "/home/u", "/home/u/.local/share/"},
        {"", "/home/u/", "/home/u/.local/share/"},
        {std::nullopt, "/home/u", "/home/u/.local/share/"},
        {std::nullopt, "relative", ""},
        {"relative", std::nullopt, ""},
        {std::nullopt, std::nullopt, ""},
        {"/", std::nullopt, "/"},
    };
    for (const Case& c : cases) {
        // Both variables are overridden in each pass: HOME decides the result whenever
        // XDG_DATA_HOME is not absolute, so a value left over from the environment would change
        // the outcome.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(GetLocalAppDataPath(), c.expected)
            << c.xdg.value_or("<unset>") << " " << c.home.value_or("<unset>");
    }
}

TEST(LocalDataFolder, AppendsCompanyAndProductFolders) {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/xdg");
    EXPECT_EQ(GetLocalDataFolder(), "/data/xdg/Zentrel/ZentrelOTP64/");
}

// The empty base has to stay empty all the way up. If the folder or file name were still appended,
// the result would be a path relative to the working directory.
TEST(LocalDataFolder, IsEmptyWithoutAbsoluteBase) {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(GetLocalDataFolder(), "");
    EXPECT_EQ(GetCommonDataFilePath("setup.bin"), "");
    EXPECT_FALSE(EnsureLocalDataFolder());
    EXPECT_FALSE(EnsureCommonDataFolder());
}

TEST(CommonAppDataPath, UsesDeploymentFolderElsePrivateFolder) {
    struct Case {
        const char* configured;
        const char* local;
        const char* expected;
    };
    // A configured folder wins, but one that is not absolute gives an empty path and does not fall
    // back to the private folder. Only an empty setting falls back, to the local base plus
    // Zentrel/Common/.
    const Case cases[] = {
        {"/srv/zentrel", "/home/u/.local/share/", "/srv/zentrel/"},
        {"/srv/zentrel/", "/home/u/.local/share/", "/srv/zentrel/"},
        {"srv/relative", "/home/u/.local/share/", ""},
        {"", "/home/u/.local/share/", "/home/u/.local/share/Zentrel/Common/"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CommonAppDataPathFor(c.configured, c.local), c.expected) << c.configured;
    }
}

TEST(CommonDataFilePath, AppendsFoldersAndFileName) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    // The expected path is built on whatever base is returned, so the case holds for a deployment
    // folder and for the private one. The assertion keeps two empty bases from being compared.
    const std::string common = GetCommonAppDataPath();
    ASSERT_FALSE(common.empty());
    EXPECT_EQ(GetCommonDataFilePath("setup.bin"), common + "Zentrel/ZentrelOTP64/setup.bin");
}

TEST(EnsureLocalDataFolder, CreatesBothLevelsPrivate) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    ASSERT_TRUE(EnsureLocalDataFolder());
    EXPECT_TRUE(fs::is_directory(dir.path() / "Zentrel" / "ZentrelOTP64"));
    EXPECT_EQ(Mode(dir.path() / "Zentrel"), 0700u);
    EXPECT_EQ(Mode(dir.path() / "Zentrel" / "ZentrelOTP64"), 0700u);
    EXPECT_EQ(GetLocalDataFolder(), dir.path().string() + "/Zentrel/ZentrelOTP64/");
}

TEST(EnsureLocalDataFolder, LeavesExistingFoldersAlone) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    fs::create_directories(dir.path() / "Zentrel" / "ZentrelOTP64");
    // The modes are set with chmod because create_directories is subject to the umask. 0750 and
    // 0755 both differ from the 0700 of a newly made folder, so a call that reset them would show.
    chmod((dir.path() / "Zentrel").c_str(), 0750);
    chmod((dir.path() / "Zentrel" / "ZentrelOTP64").c_str(), 0755);
    test::WriteFileBytes(dir.path() / "Zentrel" / "ZentrelOTP64" / "config.json", "{}");
    EXPECT_TRUE(EnsureLocalDataFolder());
    EXPECT_EQ(Mode(dir.path() / "Zentrel"), 0750u);
    EXPECT_EQ(Mode(dir.path() / "Zentrel" / "ZentrelOTP64"), 0755u);
    EXPECT_EQ(test::ReadFileBytes(dir.path() / "Zentrel" / "ZentrelOTP64" / "config.json"), "{}");
}

TEST(EnsureLocalDataFolder, CreatesOnlyTheMissingSecondLevel) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    fs::create_directory(dir.path() / "Zentrel");
    // The 0750 marks the level that was already there, which tells it apart from the second level
    // made with 0700.
    chmod((dir.path() / "Zentrel").c_str(), 0750);
    EXPECT_TRUE(EnsureLocalDataFolder());
    EXPECT_EQ(Mode(dir.path() / "Zentrel"), 0750u);
    EXPECT_EQ(Mode(dir.path() / "Zentrel" / "ZentrelOTP64"), 0700u);
}

TEST(EnsureLocalDataFolder, CreatesAMissingBaseFolderPrivate) {
    TempDir dir;
    const fs::path base = dir.path() / "home" / ".local" / "share";
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", (dir.path() / "home").string());
    // Only the home folder exists beforehand, so four levels have to be made: .local, share,
    // Zentrel and ZentrelOTP64.
    fs::create_directory(dir.path() / "home");
    EXPECT_TRUE(EnsureLocalDataFolder());
    EXPECT_TRUE(fs::is_directory(base / "Zentrel" / "ZentrelOTP64"));
    EXPECT_EQ(Mode(dir.path() / "home" / ".local"), 0700u);
    EXPECT_EQ(Mode(base), 0700u);
}

TEST(EnsureLocalDataFolder, FailsWhereAFileBlocksTheFolder) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    test::WriteFileBytes(dir.path() / "Zentrel", "not a folder");
    EXPECT_FALSE(EnsureLocalDataFolder());
}

TEST(EnsureLocalDataFolder, FailsInAnUnwritableBase) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    // Mode 0500 allows listing and entering the folder but not creating anything in it.
    chmod(dir.path().c_str(), 0500);
    EXPECT_FALSE(EnsureLocalDataFolder());
    // Gives write permission back so the temporary folder can be changed again. The check above is
    // an EXPECT, which does not leave the test, so this line runs even when it fails.
    chmod(dir.path().c_str(), 0700);
}

TEST(EnsureCommonDataFolder, CreatesThePrivateCommonChain) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    ASSERT_TRUE(EnsureCommonDataFolder());
    const std::string file = GetCommonDataFilePath("x");
    // The folder is found by taking the file name off a common file path, which works whatever the
    // chain above it is called.
    const fs::path folder = fs::path(file).parent_path();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(folder.parent_path()), 0700u);
    // Searching backwards from position 0 can match only at the very start, so 0 means the path
    // begins with the temporary folder.
    EXPECT_EQ(file.rfind(dir.path().string(), 0), 0u) << file;
}

TEST(ModuleDirFilePath, PutsTheCatalogueBesideTheProgram) {
    // Everything after the last slash is replaced by the catalogue name. A path without a slash,
    // or an empty one, gives the bare name, which is relative to the working directory.
    EXPECT_EQ(ModuleDirFilePathFor("/opt/zentrel/bin/zentrel-otp"),
              "/opt/zentrel/bin/language.json");
    EXPECT_EQ(ModuleDirFilePathFor("/zentrel-otp"), "/language.json");
    EXPECT_EQ(ModuleDirFilePathFor("zentrel-otp"), "language.json");
    EXPECT_EQ(ModuleDirFilePathFor(""), "language.json");

    // On Linux this link names the running test program itself, so the expected folder does not
    // depend on how or from where the test was started.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetModuleDirFilePath(), (self.parent_path() / "language.json").string());
}

TEST(OwnFileVersion, IsTheBuildVersion) {
    EXPECT_EQ(GetOwnFileVersion(), ZOTP_EXPECTED_VERSION);
}

}  // namespace
}  // namespace zotp
