#include "storage/ConfigLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "storage/DataFolders.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// Whether another process could take the lock at this moment (a child tries without
// waiting and reports).
bool FreeForAnotherProcess() {
    const std::string path = GetConfigLockPath();
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ConfigFileLockTest, KeepsOtherProcessesOutWhileHeldAndNestsInThisOne) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    {
        const ConfigFileLock outer;
        ASSERT_TRUE(outer.held());
        struct stat st {};
        ASSERT_EQ(stat(GetConfigLockPath().c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_FALSE(FreeForAnotherProcess());
        {
            const ConfigFileLock inner;  // would wait for ever if it were a second flock
            EXPECT_TRUE(inner.held());
        }
        EXPECT_FALSE(FreeForAnotherProcess()) << "the inner holder released the outer lock";
    }
    EXPECT_TRUE(FreeForAnotherProcess());
}

TEST(ConfigFileLockTest, NotHeldWithoutAUsableLockFile) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    ASSERT_TRUE(EnsureLocalDataFolder());
    // A link planted at the lock's name is not followed, a folder is not a lock file.
    fs::create_symlink(dir.path() / "elsewhere", GetConfigLockPath());
    EXPECT_FALSE(ConfigFileLock().held());
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
    fs::remove(GetConfigLockPath());
    fs::create_directory(GetConfigLockPath());
    EXPECT_FALSE(ConfigFileLock().held());

    ScopedEnv noXdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_FALSE(ConfigFileLock().held());
    EXPECT_FALSE(CanWriteLocalDataFolder());
}

TEST(CanWriteLocalDataFolderTest, CreatesTheFolderAndLeavesNothingInIt) {
    TempDir dir;
    ScopedEnv xdg("XDG_DATA_HOME", dir.path().string());
    ASSERT_TRUE(CanWriteLocalDataFolder());
    const fs::path folder(GetLocalDataFolder());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));

    // A file where the product folder should be: nothing can be written.
    fs::remove_all(dir.path() / "Zentrel");
    test::WriteFileBytes(dir.path() / "Zentrel", "x");
    EXPECT_FALSE(CanWriteLocalDataFolder());
}

}  // namespace
}  // namespace zotp
