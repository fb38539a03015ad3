// One run per user: the second start is refused the lock and brings the first forward.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QTest>
#include <filesystem>

#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    QString Dir() const { return QString::fromStdString((temp.path() / "run").string()); }
    test::TempDir temp;
};

TEST_F(SingleInstanceTest, SecondRunIsRefusedAndActivatesTheFirst) {
    SingleInstance first(QStringLiteral("ZentrelOTP64"), Dir());
    int activations = 0;
    first.SetActivationHandler([&] { ++activations; });
    ASSERT_EQ(first.Acquire(), SingleInstance::Role::Primary);
    struct stat st {};
    ASSERT_EQ(::stat(Dir().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    SingleInstance second(QStringLiteral("ZentrelOTP64"), Dir());
    ASSERT_EQ(second.Acquire(), SingleInstance::Role::Secondary);
    ASSERT_TRUE(second.ActivateFirst());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000));
    ASSERT_TRUE(second.ActivateFirst());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 2; }, 5000));
}

TEST_F(SingleInstanceTest, LockIsFreedWhenTheFirstRunEnds) {
    auto first = std::make_unique<SingleInstance>(QStringLiteral("app"), Dir());
    ASSERT_EQ(first->Acquire(), SingleInstance::Role::Primary);
    first.reset();
    SingleInstance next(QStringLiteral("app"), Dir());
    EXPECT_EQ(next.Acquire(), SingleInstance::Role::Primary);
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedRunDoesNotBlockTheNextStart) {
    ASSERT_TRUE(SingleInstance::EnsurePrivateDir(Dir()));
    SingleInstance probe(QStringLiteral("app"), Dir());
    // A bound socket file with nobody listening, as a killed run leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = probe.SocketPath().toLocal8Bit();
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(path.toStdString()));

    SingleInstance first(QStringLiteral("app"), Dir());
    int activations = 0;
    first.SetActivationHandler([&] { ++activations; });
    ASSERT_EQ(first.Acquire(), SingleInstance::Role::Primary);
    SingleInstance second(QStringLiteral("app"), Dir());
    ASSERT_EQ(second.Acquire(), SingleInstance::Role::Secondary);
    ASSERT_TRUE(second.ActivateFirst());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000));
}

TEST_F(SingleInstanceTest, OtherRequestsThanActivationAreIgnored) {
    SingleInstance first(QStringLiteral("app"), Dir());
    int activations = 0;
    first.SetActivationHandler([&] { ++activations; });
    ASSERT_EQ(first.Acquire(), SingleInstance::Role::Primary);
    QLocalSocket peer;
    peer.connectToServer(first.SocketPath());
    ASSERT_TRUE(peer.waitForConnected(3000));
    peer.write("quit\nactivatex\n");
    peer.write("activate\n");
    ASSERT_TRUE(peer.waitForBytesWritten(3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000));
    peer.disconnectFromServer();
    EXPECT_EQ(activations, 1);
}

TEST_F(SingleInstanceTest, FolderOpenToOthersOrALinkIsRefused) {
    const std::filesystem::path open = temp.path() / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0755);
    SingleInstance shared(QStringLiteral("app"), QString::fromStdString(open.string()));
    EXPECT_EQ(shared.Acquire(), SingleInstance::Role::Failed);

    const std::filesystem::path target = temp.path() / "target";
    std::filesystem::create_directory(target);
    ::chmod(target.c_str(), 0700);
    const std::filesystem::path link = temp.path() / "link";
    std::filesystem::create_directory_symlink(target, link);
    SingleInstance linked(QStringLiteral("app"), QString::fromStdString(link.string()));
    EXPECT_EQ(linked.Acquire(), SingleInstance::Role::Failed);
}

TEST_F(SingleInstanceTest, DefaultFolderIsPrivateRuntimeOrPerUserTmp) {
    const std::filesystem::path runtime = temp.path() / "xdg";
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    {
        test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
        EXPECT_EQ(SingleInstance::DefaultRuntimeDir().toStdString(),
                  (runtime / "zentrel-otp").string());
        ::chmod(runtime.c_str(), 0777);  // a runtime folder others can enter is not used
        EXPECT_EQ(SingleInstance::DefaultRuntimeDir(),
                  QStringLiteral("/tmp/zentrel-otp-%1").arg(::getuid()));
    }
    test::ScopedEnv unset("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(SingleInstance::DefaultRuntimeDir(),
              QStringLiteral("/tmp/zentrel-otp-%1").arg(::getuid()));
}

TEST(SingleInstancePeerTest, OnlyTheSameUserIsServed) {
    const struct {
        uid_t peer, own;
        bool allowed;
    } cases[] = {
        {1000, 1000, true}, {0, 1000, false}, {1001, 1000, false}, {1000, 0, false}, {0, 0, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(SingleInstance::IsPeerAllowed(c.peer, c.own), c.allowed)
            << c.peer << " vs " << c.own;
    }
}

}  // namespace
}  // namespace zotp
