// Clipboard, web addresses and the per-user settings store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include "platform/Clipboard.h"
#include "platform/SettingsStore.h"
#include "platform/UrlOpener.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

TEST(ClipboardTest, UnicodeTextRoundTrips) {
    // The empty text comes last, after a non-empty one, so setting it has to replace the earlier
    // content and not be ignored.
    const std::u16string texts[] = {u"012345", u"A1B2C3D4", u"中文 – ok", u""};
    for (const std::u16string& text : texts) {
        ASSERT_TRUE(Clipboard::SetText(text));
        EXPECT_EQ(Clipboard::Text().toStdU16String(), text);
    }
    // The same round trip through the QString overload.
    ASSERT_TRUE(Clipboard::SetText(QStringLiteral("654321")));
    EXPECT_EQ(Clipboard::Text(), QStringLiteral("654321"));
}

TEST(UrlOpenerTest, OnlyWebAddressesWithAHostAreAllowed) {
    const struct {
        const char* address;
        bool allowed;
    } cases[] = {
        {"https://help.example.com/otp/help.html", true},
        {"http://10.0.0.5:8080/help", true},
        {"HTTPS://Example.COM/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/file", false},
        {"https://", false},
        {"help.html", false},
        {"", false},
        {"/usr/bin/xterm", false},
        {"smb://server/share", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlOpener::IsAllowed(QString::fromLatin1(c.address)), c.allowed) << c.address;
    }
}

TEST(UrlOpenerTest, RefusedAddressesNeverReachTheDesktop) {
    std::vector<QUrl> opened;
    // The replacement opener records the address instead of starting a browser. It holds a
    // reference to the local vector, so it must be removed before the test returns.
    UrlOpener::SetOpenerForTest([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_FALSE(UrlOpener::Open(QStringLiteral("file:///bin/sh")));
    EXPECT_TRUE(UrlOpener::Open(QStringLiteral("https://help.example.com/")));
    // Removed ahead of the ASSERT, which would leave the function early on failure and keep a
    // reference to a dead vector.
    UrlOpener::SetOpenerForTest({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host(), QStringLiteral("help.example.com"));
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // Nothing in the fixture creates the "cfg" folder, so a store that writes here has to make it
    // first.
    QString File() const {
        return QString::fromStdString((temp.path() / "cfg" / "s.ini").string());
    }
    test::TempDir temp;
};

TEST_F(SettingsStoreTest, MissingOrDamagedValuesGiveDefaults) {
    SettingsStore store(File());
    EXPECT_EQ(store.GetInt(QStringLiteral("FontHeight"), -13), -13);
    EXPECT_EQ(store.GetString(QStringLiteral("FontName"), QStringLiteral("Sans")),
              QStringLiteral("Sans"));
    EXPECT_FALSE(store.Contains(QStringLiteral("FontWeight")));
    ASSERT_TRUE(store.SetString(QStringLiteral("FontWeight"), QStringLiteral("bold")));
    // The value exists but "bold" is not a number, so GetInt has to give the caller's default of
    // 400 and not 0.
    EXPECT_EQ(store.GetInt(QStringLiteral("FontWeight"), 400), 400);
}

TEST_F(SettingsStoreTest, ValuesPersistInTheGroupInAPrivateFile) {
    {
        // The inner scope destroys this store before the next one is opened, so the values read
        // below must have come through the file.
        SettingsStore store(File());
        ASSERT_TRUE(store.SetInt(QStringLiteral("FontHeight"), -16));
        ASSERT_TRUE(store.SetString(QStringLiteral("FontName"), QStringLiteral("微软雅黑")));
    }
    SettingsStore again(File());
    EXPECT_EQ(again.GetInt(QStringLiteral("FontHeight"), 0), -16);
    EXPECT_EQ(again.GetString(QStringLiteral("FontName"), {}), QStringLiteral("微软雅黑"));
    QFile file(File());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("[Settings210]"));
    struct stat st {};
    ASSERT_EQ(::stat(File().toLocal8Bit().constData(), &st), 0);
    // The mask drops the file type bits. 0600 lets only the owner read and write the settings, and
    // 0700 below keeps other users out of the folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((temp.path() / "cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SettingsStoreTest, AStoreThatCannotBeWrittenSaysSo) {
    // A regular file stands where the store needs a folder, so creating the path fails even for
    // root, which a permission bit would not ensure.
    test::WriteFileBytes(temp.path() / "plain", "not a folder");
    SettingsStore store(QString::fromStdString((temp.path() / "plain" / "s.ini").string()));
    EXPECT_FALSE(store.SetInt(QStringLiteral("FontHeight"), 12));
    EXPECT_FALSE(store.SetString(QStringLiteral("FontName"), QStringLiteral("Sans")));
}

TEST_F(SettingsStoreTest, PerUserStoreLivesUnderTheConfigurationHome) {
    test::ScopedEnv home("HOME", temp.path().string());
    test::ScopedEnv config("XDG_CONFIG_HOME", (temp.path() / "config").string());
    // The store without an argument chooses its own path from the environment, so both variables
    // are set before it is built.
    SettingsStore store;
    const QString path = store.FilePath();
    // Qt keeps the first user folder it saw for the process; the name is what is checked.
    EXPECT_TRUE(path.endsWith(QStringLiteral("/ZentrelOTP64/ZentrelOTP64.ini")))
        << path.toStdString();
}

}  // namespace
}  // namespace zotp
