// One run per user: the second start is refused the lock and brings the first forward.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

using Command = SingleInstance::Command;

// A raw client of the channel, as any local process could be.
class RawPeer {
public:
    // Connects right away and records the outcome in `connected`. A peer can connect before the
    // server has accepted it, because the kernel queues connections to a listening socket.
    explicit RawPeer(const QString& socketPath) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed as a whole, so that copying at most one byte less than the field below leaves the
        // path terminated.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = socketPath.toLocal8Bit();
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawPeer() { ::close(fd); }
    // True only if all bytes were taken by one call. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE that would end the test process.
    bool Send(std::string_view bytes) {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // True once the other side has closed the connection.
    bool ClosedByServer() {
        char byte;
        // A result of 0 means an orderly close, while an open but silent connection gives -1. It
        // must not block, because the server under test needs this same thread to run its events.
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    }
    int fd = -1;
    bool connected = false;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    // The "run" folder is not created here, so Acquire has to make it. A test that needs it sooner
    // calls EnsurePrivateDir.
    QString Dir() const { return QString::fromStdString((temp.path() / "run").string()); }
    // Each test gets a new fixture and with it a new folder, so no lock or socket carries over
    // between tests.
    test::TempDir temp;
};

TEST_F(SingleInstanceTest, SecondRunIsRefusedAndActivatesTheFirst) {
    SingleInstance first(QStringLiteral("ZentrelOTP64"), Dir());
    int activations = 0;
    // Set before Acquire, so the handler is in place by the time others can connect.
    first.SetActivationHandler([&] { ++activations; });
    ASSERT_EQ(first.Acquire(), SingleInstance::Role::Primary);
    struct stat st {};
    ASSERT_EQ(::stat(Dir().toLocal8Bit().constData(), &st), 0);
    // Only the permission bits are compared; the mask removes the file type that st_mode also
    // holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    SingleInstance second(QStringLiteral("ZentrelOTP64"), Dir());
    // Both objects live in one process, so the lock has to tell holders apart by object and not
    // merely by process.
    ASSERT_EQ(second.Acquire(), SingleInstance::Role::Secondary);
    ASSERT_TRUE(second.ActivateFirst());
    // Success of ActivateFirst does not yet mean that the handler ran: the first instance does its
    // part while this wait runs events.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000));
    // The same second instance asks again, so a request must not use up its ability to send.
    ASSERT_TRUE(second.ActivateFirst());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 2; }, 5000));
}

TEST_F(SingleInstanceTest, LockIsFreedWhenTheFirstRunEnds) {
    auto first = std::make_unique<SingleInstance>(QStringLiteral("app"), Dir());
    ASSERT_EQ(first->Acquire(), SingleInstance::Role::Primary);
    // Destroying the object alone must free the lock, since the process goes on living.
    first.reset();
    SingleInstance next(QStringLiteral("app"), Dir());
    EXPECT_EQ(next.Acquire(), SingleInstance::Role::Primary);
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedRunDoesNotBlockTheNextStart) {
    // The folder has to exist before a socket file can be bound inside it.
    ASSERT_TRUE(SingleInstance::EnsurePrivateDir(Dir()));
    // Never acquires anything; it only supplies the socket path that a run with this name and
    // folder would use.
    SingleInstance probe(QStringLiteral("app"), Dir());
    // A bound socket file with nobody listening, as a killed run leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = probe.SocketPath().toLocal8Bit();
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    // Binding creates the socket file, and closing the descriptor does not remove it, which leaves
    // the state this test needs.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(path.toStdString()));

    SingleInstance first(QStringLiteral("app"), Dir());
    int activations = 0;
    first.SetActivationHandler([&] { ++activations; });
    // The leftover file must not count as a running instance, and it has to make way, since
    // binding to an existing path fails.
    ASSERT_EQ(first.Acquire(), SingleInstance::Role::Primary);
    SingleInstance second(QStringLiteral("app"), Dir());
    ASSERT_EQ(second.Acquire(), SingleInstance::Role::Secondary);
    // Proves that the new primary really listens at that path and did not just win the lock.
    ASSERT_TRUE(second.ActivateFirst());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000));
}

TEST_F(SingleInstanceTest, OnlyTheKnownWordsReachTheHandler) {
    SingleInstance first(QStringLiteral("app"), Dir());
    std::vector<Command> received;
    first.SetCommandHandler([&](Command c) { received.push_back(c); });
    ASSERT_EQ(first.Acquire(), SingleInstance::Role::Primary);
    RawPeer peer(first.SocketPath());
    ASSERT_TRUE(peer.connected);
    // Unknown words, near misses and a word split across two writes.
    ASSERT_TRUE(peer.Send("stop\nactivatex\nQUIT\n quit\nshow\n\nconfig"));
    // The first bytes complete "configure"; the earlier unknown words must not have closed the
    // connection.
    ASSERT_TRUE(peer.Send("ure\nupgrade\nquit\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() >= 4; }, 5000));
    // Exactly the four valid words, in the order they were sent.
    EXPECT_EQ(received, (std::vector<Command>{Command::Show, Command::Configure, Command::Upgrade,
                                              Command::Quit}));
}

TEST_F(SingleInstanceTest, EachCommandOfASecondStartArrivesAsItsWord) {
    SingleInstance first(QStringLiteral("app"), Dir());
    std::vector<Command> received;
    first.SetCommandHandler([&](Command c) { received.push_back(c); });
    ASSERT_EQ(first.Acquire(), SingleInstance::Role::Primary);
    const std::vector<Command> all{Command::Activate, Command::Show, Command::Configure,
                                   Command::Upgrade, Command::Quit};
    for (const Command c : all) {
        // A fresh secondary for every word, as each real second start would be.
        SingleInstance second(QStringLiteral("app"), Dir());
        ASSERT_EQ(second.Acquire(), SingleInstance::Role::Secondary);
        ASSERT_TRUE(second.SendCommand(c));
        const std::size_t expected = received.size() + 1;
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == expected; }, 5000));
        EXPECT_EQ(received.back(), c);
    }
}

TEST_F(SingleInstanceTest, AnActivationHandlerSeesOnlyActivations) {
    SingleInstance first(QStringLiteral("app"), Dir());
    int activations = 0;
    first.SetActivationHandler([&] { ++activations; });
    ASSERT_EQ(first.Acquire(), SingleInstance::Role::Primary);
    RawPeer peer(first.SocketPath());
    // The two words before "activate" are valid commands, but this kind of handler is not told
    // about them.
    ASSERT_TRUE(peer.Send("quit\nshow\nactivate\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 1; }, 5000));
    RawPeer next(first.SocketPath());
    ASSERT_TRUE(next.Send("activate\n"));
    // The total must be exactly 2: had "quit" or "show" counted as well, it would already have
    // gone past that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations == 2; }, 5000));
}

TEST_F(SingleInstanceTest, AnEndlessLineIsCutOff) {
    SingleInstance first(QStringLiteral("app"), Dir());
    std::vector<Command> received;
    first.SetCommandHandler([&](Command c) { received.push_back(c); });
    ASSERT_EQ(first.Acquire(), SingleInstance::Role::Primary);
    RawPeer peer(first.SocketPath());
    // Without a line end no word is ever complete, so the server has to give up on length instead
    // of collecting bytes for as long as they come.
    ASSERT_TRUE(peer.Send(std::string(200, 'a')));
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.ClosedByServer(); }, 5000));
    // The channel still serves others.
    RawPeer next(first.SocketPath());
    ASSERT_TRUE(next.Send("show\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, 5000));
    EXPECT_EQ(received, std::vector<Command>{Command::Show});
}

TEST_F(SingleInstanceTest, HeldConnectionsAreCappedAndClosedAfterTheirTime) {
    SingleInstance::Limits limits;
    // Small limits make both rules observable quickly: three places for six peers, and 200 ms for
    // each connection.
    limits.maxPeers = 3;
    limits.peerTimeMs = 200;
    SingleInstance first(QStringLiteral("app"), Dir(), limits);
    std::vector<Command> received;
    first.SetCommandHandler([&](Command c) { received.push_back(c); });
    ASSERT_EQ(first.Acquire(), SingleInstance::Role::Primary);
    // Six peers that connect and say nothing.
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(std::make_unique<RawPeer>(first.SocketPath()));
        // All six succeed although only three have a place, because the others wait in the
        // kernel's queue until they are accepted.
        ASSERT_TRUE(silent.back()->connected);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.PeerCount() == 3; }, 5000));
    // Keeps events running to show that the count stays within the cap over time and not just at
    // the moment it was first reached.
    for (int i = 0; i < 200; ++i) {
        QCoreApplication::processEvents();
        ASSERT_LE(first.PeerCount(), 3u);
    }
    // Each is closed after its time, and the ones waiting get their turn.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Six peers on three places take about two rounds of 200 ms, far below the time
            // allowed.
            return std::all_of(silent.begin(), silent.end(),
                               [](const auto& peer) { return peer->ClosedByServer(); });
        },
        10000));
    RawPeer next(first.SocketPath());
    // Silent peers that used up their time must not leave the places blocked for a later one.
    ASSERT_TRUE(next.Send("show\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 1; }, 5000));
    EXPECT_EQ(received, std::vector<Command>{Command::Show});
}

TEST_F(SingleInstanceTest, RepeatedWordsAreCarriedOutOnceAndAStreamIsCut) {
    SingleInstance first(QStringLiteral("app"), Dir());
    std::vector<Command> received;
    first.SetCommandHandler([&](Command c) { received.push_back(c); });
    ASSERT_EQ(first.Acquire(), SingleInstance::Role::Primary);
    std::string words;
    for (int i = 0; i < 100; ++i) {
        // Every fifth word is "upgrade", which makes 80 times "show" and 20 times "upgrade" in one
        // burst.
        words += i % 5 == 4 ? "upgrade\n" : "show\n";
    }
    RawPeer peer(first.SocketPath());
    ASSERT_TRUE(peer.Send(words));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 2; }, 5000));
    // Further rounds of events, so that a repeated command that is merely late would still be
    // caught by the comparison.
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
    }
    // One of each, in order of first appearance: "show" at index 0, "upgrade" at index 4.
    EXPECT_EQ(received, (std::vector<Command>{Command::Show, Command::Upgrade}));

    // A connection that goes on sending words is closed once past its share.
    received.clear();
    RawPeer stream(first.SocketPath());
    std::string many;
    // Reaches 8000 bytes, which is 1600 words of five bytes, all valid; so it is the amount that
    // ends the connection and not its content.
    while (many.size() < 8000) {
        many += "show\n";
    }
    ASSERT_TRUE(stream.Send(many));
    EXPECT_TRUE(QTest::qWaitFor([&] { return stream.ClosedByServer(); }, 5000));
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
    }
    // "show" is carried out again for this connection although the earlier one had sent it too,
    // but still only once.
    EXPECT_EQ(received, std::vector<Command>{Command::Show});
}

// Run in a child process of its own (see the next test): with every descriptor in use,
// connections that cannot be accepted must not make the loop ask again and again.
TEST(SingleInstanceChild, NoDescriptorsLeftDoesNotSpinTheLoop) {
    // Set only by the parent test. In an ordinary run of the whole binary this test skips itself.
    const char* dir = std::getenv("ZOTP_SINGLE_INSTANCE_CHILD_DIR");
    if (dir == nullptr) {
        GTEST_SKIP() << "runs as the child of AcceptingWithNoDescriptorsLeftDoesNotSpin";
    }
    SingleInstance::Limits limits;
    // Ten minutes, so that the held peer is not timed out and its place and descriptor stay taken
    // until the test frees them.
    limits.peerTimeMs = 600000;
    limits.acceptRetryMs = 600000;  // no second try from the clock within this test
    SingleInstance first(QStringLiteral("app"), QString::fromLocal8Bit(dir), limits);
    std::vector<Command> received;
    first.SetCommandHandler([&](Command c) { received.push_back(c); });
    ASSERT_EQ(first.Acquire(), SingleInstance::Role::Primary);
    // A peer that comes and goes first: the sanitizers check each kind of object once, and
    // a check needs a descriptor, which later there is none of.
    auto passing = std::make_unique<RawPeer>(first.SocketPath());
    // Waiting for the count makes sure the peer was really accepted, and not just queued by the
    // kernel, before it goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.PeerCount() == 1; }, 5000));
    passing.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.PeerCount() == 0; }, 5000));
    auto held = std::make_unique<RawPeer>(first.SocketPath());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.PeerCount() == 1; }, 5000));
    // Three more connect and say their word, then every descriptor below the limit is taken.
    std::vector<std::unique_ptr<RawPeer>> waiting;
    for (int i = 0; i < 3; ++i) {
        // No events run in this loop, so the three stay in the kernel's queue with their words
        // already sent.
        waiting.push_back(std::make_unique<RawPeer>(first.SocketPath()));
        ASSERT_TRUE(waiting.back()->connected);
        ASSERT_TRUE(waiting.back()->Send("show\n"));
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit is lowered, so the process may raise it again afterwards. A limit of 64
    // also keeps the number of descriptors to fill small.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    // dup hands out free descriptors until none is left below the limit and it returns -1.
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) {
        fillers.push_back(fd);
    }
    // Confirms that the loop ended because the limit was reached and not through some other
    // failure of dup.
    ASSERT_EQ(errno, EMFILE);

    const std::uint64_t before = first.AcceptAttempts();
    // A listening socket stays readable while connections wait, so a loop that kept watching it
    // would try to accept in every one of these rounds.
    for (int i = 0; i < 500; ++i) {
        QCoreApplication::processEvents();
    }
    // The difference leaves out the attempts made for the earlier peers. Up to two are allowed,
    // against some 500 for a loop that spins.
    EXPECT_LE(first.AcceptAttempts() - before, 2u) << "accept was asked again and again";
    EXPECT_TRUE(received.empty());

    // Descriptors free again and a place freed: the waiting ones are served, their three
    // words carried out once.
    for (const int fd : fillers) {
        ::close(fd);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    // The timed retry is ten minutes away, so it must be the place freed here that makes the
    // server accept again.
    held.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 5000));
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
    }
    // The three words came over three separate connections and are still merged into one command.
    EXPECT_EQ(received, std::vector<Command>{Command::Show});
}

// Runs the test above in a separate process, since using up all descriptors here would disturb the
// test program itself.
TEST_F(SingleInstanceTest, AcceptingWithNoDescriptorsLeftDoesNotSpin) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZOTP_SINGLE_INSTANCE_CHILD_DIR"), Dir());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The link leads to the running test binary, so the child is the same program, and the filter
    // limits it to that one test.
    child.start(QStringLiteral("/proc/self/exe"),
                {QStringLiteral("--gtest_filter=SingleInstanceChild.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is not enough: a skipped test, or a filter that matches nothing, also ends
    // with 0 but does not report one passed test.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(SingleInstanceWordTest, WordsRoundTripAndNothingElseParses) {
    for (const Command c :
         {Command::Activate, Command::Show, Command::Configure, Command::Upgrade, Command::Quit}) {
        // Ties both directions together: a word changed on one side only would no longer come back
        // as its command.
        EXPECT_EQ(SingleInstance::ParseCommand(SingleInstance::CommandWord(c)), c);
    }
    // Near misses by case, trailing space, line end and shortened form. The line end has to be
    // removed before parsing, because the parser does not accept it.
    for (const std::string_view word : {"", "Activate", "show ", "configure\n", "exit", "up"}) {
        EXPECT_EQ(SingleInstance::ParseCommand(word), std::nullopt) << word;
    }
}

TEST_F(SingleInstanceTest, FolderOpenToOthersOrALinkIsRefused) {
    const std::filesystem::path open = temp.path() / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0755);
    SingleInstance shared(QStringLiteral("app"), QString::fromStdString(open.string()));
    // The folder is turned down as it stands; Acquire must not tighten the permissions and carry
    // on.
    EXPECT_EQ(shared.Acquire(), SingleInstance::Role::Refused);

    // The target is private and would pass by itself, so the refusal can only come from the link.
    const std::filesystem::path target = temp.path() / "target";
    std::filesystem::create_directory(target);
    ::chmod(target.c_str(), 0700);
    const std::filesystem::path link = temp.path() / "link";
    std::filesystem::create_directory_symlink(target, link);
    SingleInstance linked(QStringLiteral("app"), QString::fromStdString(link.string()));
    EXPECT_EQ(linked.Acquire(), SingleInstance::Role::Refused);
}

TEST_F(SingleInstanceTest, FolderOfAnotherUserIsRefused) {
    // Changing a folder's owner is allowed to root only, so for anyone else the case cannot be set
    // up.
    if (::getuid() != 0) {
        GTEST_SKIP() << "handing a folder to another user needs root";
    }
    // Another user made the folder first, private to them, as anyone may under /tmp.
    const std::filesystem::path taken = temp.path() / "taken";
    std::filesystem::create_directory(taken);
    ::chmod(taken.c_str(), 0700);
    ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
    SingleInstance instance(QStringLiteral("app"), QString::fromStdString(taken.string()));
    // The mode is right and root could write here anyway, so neither permissions nor a failed
    // write can cause the refusal: the owner has to be checked.
    EXPECT_EQ(instance.Acquire(), SingleInstance::Role::Refused);
    // The refusal has to come before anything is created in the foreign folder.
    EXPECT_FALSE(std::filesystem::exists(taken / "app.sock"));
}

TEST_F(SingleInstanceTest, DefaultFolderIsPrivateRuntimeOrPerUserTmp) {
    const std::filesystem::path runtime = temp.path() / "xdg";
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    {
        test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
        // A private runtime folder is used through a subfolder of its own, because other programs
        // keep their files there as well.
        EXPECT_EQ(SingleInstance::DefaultRuntimeDir().toStdString(),
                  (runtime / "zentrel-otp").string());
        ::chmod(runtime.c_str(), 0777);  // a runtime folder others can enter is not used
        // The variable is still set, but the folder's mode is now 0777, so the path falls back to
        // /tmp. The user id in the name keeps users apart there.
        EXPECT_EQ(SingleInstance::DefaultRuntimeDir(),
                  QStringLiteral("/tmp/zentrel-otp-%1").arg(::getuid()));
    }
    // Now the variable is missing altogether, which must lead to the same fallback.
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
        // Only equal ids pass, and root is no exception either way: peer 0 is refused by user
        // 1000, and an instance run by root refuses user 1000.
        EXPECT_EQ(SingleInstance::IsPeerAllowed(c.peer, c.own), c.allowed)
            << c.peer << " vs " << c.own;
    }
}

}  // namespace
}  // namespace zotp
