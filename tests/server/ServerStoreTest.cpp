/*
 * Exercises the server's database of accounts, captcha sessions, enrolments and settings, with a
 * new file made by the fixture for each test. Records are written and then read back, which also
 * shows what a second write under the same key replaces. The current time is passed in as a
 * number, so expiry is checked without waiting.
 */
#include "ServerStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/TestSupport.h"

namespace zotp::devserver {
namespace {

// A failed assertion in SetUp skips the test body, so tests can rely on an open store. dir is
// declared before store because members are destroyed in reverse order: the store goes first,
// while its directory object still exists.
class ServerStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(store.Create(dir.path() / "test.db", error)) << error;
    }
    test::TempDir dir;
    ServerStore store;
};

TEST_F(ServerStoreTest, DatabaseFileIsPrivateAndNotCreatedTwice) {
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / "test.db").c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: the owner alone may read and
    // write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ServerStore other;
    std::string error;
    EXPECT_FALSE(other.Create(dir.path() / "test.db", error));
    EXPECT_FALSE(error.empty());
}

TEST_F(ServerStoreTest, OpenRefusesMissingAndForeignFiles) {
    ServerStore other;
    std::string error;
    EXPECT_FALSE(other.Open(dir.path() / "missing.db", error));
    test::WriteFileBytes(dir.path() / "junk.db", "not a database at all, just text");
    EXPECT_FALSE(other.Open(dir.path() / "junk.db", error));
    // The same object opens a good file after two failures, so a failed Open must leave it usable.
    EXPECT_TRUE(other.Open(dir.path() / "test.db", error)) << error;
}

TEST_F(ServerStoreTest, LoginsMatchWithoutAsciiCase) {
    ASSERT_TRUE(store.PutUser("Alice", "hash", std::string("42")));
    for (const char* login : {"Alice", "alice", "ALICE", "aLiCe"}) {
        std::optional<UserRecord> user = store.FindUser(login);
        ASSERT_TRUE(user.has_value()) << login;
        EXPECT_EQ(user->login, "Alice");
        EXPECT_EQ(user->employeeNo, std::optional<std::string>("42"));
    }
    EXPECT_FALSE(store.FindUser("Alic").has_value());
    EXPECT_FALSE(store.FindUser("Alice ").has_value());
}

TEST_F(ServerStoreTest, PutUserReplacesPasswordAndEmployeeNumber) {
    ASSERT_TRUE(store.PutUser("bob", "h1", std::string("7")));
    // An update replaces the whole record: passing no employee number clears the earlier 7 instead
    // of keeping it.
    ASSERT_TRUE(store.PutUser("BOB", "h2", std::nullopt));
    std::optional<UserRecord> user = store.FindUser("bob");
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->passwordHash, "h2");
    EXPECT_FALSE(user->employeeNo.has_value());
}

TEST_F(ServerStoreTest, SqlInLoginsIsStoredAsPlainText) {
    ASSERT_TRUE(store.PutUser("alice", "hash", std::nullopt));
    // Spliced into a statement, the first text would match every user, the second would cut off
    // the rest of the query and find alice, and the third would drop the table.
    const std::string attempts[] = {
        "' OR '1'='1",
        "alice' --",
        "alice'; DROP TABLE users; --",
        "x\"); DELETE FROM enrolments; --",
    };
    for (const std::string& login : attempts) {
        EXPECT_FALSE(store.FindUser(login).has_value()) << login;
        ASSERT_TRUE(store.PutUser(login, "evil", std::nullopt)) << login;
        std::optional<UserRecord> found = store.FindUser(login);
        ASSERT_TRUE(found.has_value()) << login;
        EXPECT_EQ(found->login, login);
    }
    std::optional<UserRecord> alice = store.FindUser("alice");
    ASSERT_TRUE(alice.has_value());
    EXPECT_EQ(alice->passwordHash, "hash");
}

TEST_F(ServerStoreTest, CaptchaIsTakenOnceAndOnlyBeforeItExpires) {
    ASSERT_TRUE(store.PutCaptcha("S1", "1234", 1000));
    ASSERT_TRUE(store.PutCaptcha("S2", "5678", 1000));
    // The time limit is exclusive: a captcha with limit 1000 is valid at 999 and gone at 1000.
    // Peek leaves it in place and Take removes it, hence the second Take fails.
    EXPECT_EQ(store.PeekCaptcha("S1", 999), std::optional<std::string>("1234"));
    EXPECT_EQ(store.TakeCaptcha("S1", 999), std::optional<std::string>("1234"));
    EXPECT_FALSE(store.TakeCaptcha("S1", 999).has_value());
    EXPECT_FALSE(store.PeekCaptcha("S2", 1000).has_value());
    EXPECT_FALSE(store.TakeCaptcha("S2", 1000).has_value());
    // An expired session is consumed too: asking again later finds nothing.
    EXPECT_FALSE(store.TakeCaptcha("S2", 10).has_value());
    EXPECT_FALSE(store.TakeCaptcha("", 10).has_value());
}

TEST_F(ServerStoreTest, DropExpiredKeepsOpenSessions) {
    ASSERT_TRUE(store.PutCaptcha("old", "1111", 100));
    ASSERT_TRUE(store.PutCaptcha("new", "2222", 200));
    ASSERT_TRUE(store.DropExpiredCaptchas(150));
    // Asked at time 0, the session would not count as expired, so finding nothing proves that it
    // was deleted.
    EXPECT_FALSE(store.PeekCaptcha("old", 0).has_value());
    EXPECT_EQ(store.PeekCaptcha("new", 150), std::optional<std::string>("2222"));
}

TEST_F(ServerStoreTest, OpenCaptchasAreBoundedAndTheOldestGoFirst) {
    for (const char* session : {"S1", "S2", "S3", "S4", "S5"}) {
        // The last argument bounds the open sessions at 3: S4 pushes out S1 and S5 pushes out S2.
        // All expire at the same time, so age here means order of insertion.
        ASSERT_TRUE(store.PutCaptcha(session, "1234", 1000, 3));
    }
    for (const char* gone : {"S1", "S2"}) {
        EXPECT_FALSE(store.PeekCaptcha(gone, 0).has_value()) << gone;
    }
    for (const char* open : {"S3", "S4", "S5"}) {
        EXPECT_TRUE(store.PeekCaptcha(open, 0).has_value()) << open;
    }
    // The bound counts open sessions only: taking one leaves room for the next.
    ASSERT_TRUE(store.TakeCaptcha("S3", 0).has_value());
    ASSERT_TRUE(store.PutCaptcha("S6", "5678", 1000, 3));
    EXPECT_TRUE(store.PeekCaptcha("S4", 0).has_value());
    EXPECT_EQ(store.PeekNewestCaptcha(0), std::optional<std::string>("5678"));
}

TEST_F(ServerStoreTest, NewEnrolmentReplacesTheLoginsEarlierOne) {
    ASSERT_TRUE(store.PutEnrolment({"carol", "D1", "seed1", "KEY1", "1"}));
    ASSERT_TRUE(store.PutEnrolment({"dave", "D1", "seed9", "KEY9", "9"}));
    // A login holds one enrolment, whatever its case, so D2 takes the place of D1. dave keeps his
    // on the same device id, so the replacement goes by login, not by device.
    ASSERT_TRUE(store.PutEnrolment({"CAROL", "D2", "seed2", "KEY2", "2"}));
    EXPECT_FALSE(store.FindEnrolment("carol", "D1").has_value());
    std::optional<EnrolmentRecord> carol = store.FindEnrolment("Carol", "D2");
    ASSERT_TRUE(carol.has_value());
    EXPECT_EQ(carol->tokenKey, "KEY2");
    EXPECT_EQ(store.FindEnrolmentOfLogin("carol")->deviceId, "D2");
    EXPECT_TRUE(store.FindEnrolment("dave", "D1").has_value());
}

TEST_F(ServerStoreTest, ClientTimeAndRemovalNeedAnExistingEnrolment) {
    ASSERT_TRUE(store.PutEnrolment({"erin", "D1", "s", "K", "1"}));
    EXPECT_TRUE(store.SetClientTime("ERIN", "D1", "1700000000000"));
    EXPECT_EQ(store.FindEnrolment("erin", "D1")->clientTime, "1700000000000");
    // Login and device must both match; false means that no enrolment did.
    EXPECT_FALSE(store.SetClientTime("erin", "D2", "5"));
    EXPECT_FALSE(store.RemoveEnrolment("erin", "D2"));
    EXPECT_TRUE(store.RemoveEnrolment("erin", "D1"));
    EXPECT_FALSE(store.RemoveEnrolment("erin", "D1"));
    EXPECT_FALSE(store.FindEnrolmentOfLogin("erin").has_value());
}

TEST_F(ServerStoreTest, SettingsAreReplaced) {
    // A setting never written reads as an empty string.
    EXPECT_EQ(store.GetSetting("announced_version"), "");
    ASSERT_TRUE(store.SetSetting("announced_version", "2.0.9"));
    ASSERT_TRUE(store.SetSetting("announced_version", "2.1.0"));
    EXPECT_EQ(store.GetSetting("announced_version"), "2.1.0");
}

}  // namespace
}  // namespace zotp::devserver
