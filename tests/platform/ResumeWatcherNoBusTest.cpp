// Without a system bus the resume watcher reports that it cannot watch, and nothing fails. A
// binary of its own: Qt keeps the first system bus it reached for the whole process.
#include <gtest/gtest.h>

#include "platform/ResumeWatcher.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

TEST(ResumeWatcherNoBusTest, NoSystemBusMeansNoWatching) {
    test::TempDir dir;
    test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS",
                        "unix:path=" + (dir.path() / "no-such-socket").string());
    ResumeWatcher watcher;
    EXPECT_FALSE(watcher.Start());
    EXPECT_FALSE(watcher.IsWatching());
    EXPECT_FALSE(watcher.Start());  // asking again neither succeeds nor fails harder
}

}  // namespace
}  // namespace zotp
