// The lock policy's text, word by word.
#include <gtest/gtest.h>

#include "deploy/LockPolicy.h"

namespace zotp {
namespace {

LockPolicy Policy(bool screenLock, bool suspend, int idleMinutes) {
    LockPolicy policy;
    policy.screenLock = screenLock;
    policy.suspend = suspend;
    policy.idleMinutes = idleMinutes;
    return policy;
}

TEST(LockPolicyTest, ReadsEachWordAndTheirCombinations) {
    const struct {
        const char* text;
        LockPolicy policy;
    } cases[] = {
        {"never", Policy(false, false, 0)},
        {"", Policy(false, false, 0)},
        {"screen-lock", Policy(true, false, 0)},
        {"suspend", Policy(false, true, 0)},
        {"idle:15", Policy(false, false, 15)},
        {"idle:1", Policy(false, false, 1)},
        {"idle:1440", Policy(false, false, 1440)},
        {"screen-lock,suspend", Policy(true, true, 0)},
        {" Screen-Lock , SUSPEND , idle: 30 ", Policy(true, true, 30)},
        {"suspend,idle:30,idle:10", Policy(false, true, 10)},  // the shorter time locks first
        {"never,suspend", Policy(false, true, 0)},
        {"screen-lock,,", Policy(true, false, 0)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> unread;
        EXPECT_EQ(ParseLockPolicy(c.text, &unread), c.policy) << c.text;
        EXPECT_TRUE(unread.empty()) << c.text;
    }
    EXPECT_FALSE(ParseLockPolicy("never").LocksAtAll());
    EXPECT_TRUE(ParseLockPolicy("idle:5").LocksAtAll());
}

TEST(LockPolicyTest, UnreadableWordsAreSkippedAndNamed) {
    const struct {
        const char* text;
        LockPolicy policy;
        std::vector<std::string> unread;
    } cases[] = {
        {"screenlock", Policy(false, false, 0), {"screenlock"}},
        {"screen-lock,idel:5", Policy(true, false, 0), {"idel:5"}},
        {"idle:0,suspend", Policy(false, true, 0), {"idle:0"}},
        {"idle:", Policy(false, false, 0), {"idle:"}},
        {"idle:-5", Policy(false, false, 0), {"idle:-5"}},
        {"idle:1441", Policy(false, false, 0), {"idle:1441"}},
        {"idle:99999", Policy(false, false, 0), {"idle:99999"}},
        {"idle:5m", Policy(false, false, 0), {"idle:5m"}},
        {"idle:1.5", Policy(false, false, 0), {"idle:1.5"}},
        {"suspend;screen-lock", Policy(false, false, 0), {"suspend;screen-lock"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> unread;
        EXPECT_EQ(ParseLockPolicy(c.text, &unread), c.policy) << c.text;
        EXPECT_EQ(unread, c.unread) << c.text;
    }
}

}  // namespace
}  // namespace zotp
