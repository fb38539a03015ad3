// The lock policy's signals on private system and session buses, each with its own
// dbus-daemon: a stand-in for logind and for the desktop's screensaver owns the well-known
// names and sends the real signals; an impostor sends the same signals from elsewhere.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <memory>

#include "ShellTestDialogs.h"
#include "platform/SessionLockWatcher.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"

namespace zotp::test {
namespace {

// The first test compares this with the path the watcher finds for itself, so LockSignal() and
// TargetedLock() speak for the very session being watched.
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_31";

// The private system and session buses, each its own dbus-daemon, for the whole test
// process: the D-Bus library reads the buses' addresses once per process, so every test
// talks to the same two daemons. Empty addresses when they could not be started.
struct Buses {
    // Address of the daemon that plays the system bus, where the logind signals travel.
    QString system;
    // Address of the daemon that plays the session bus, where the screensaver signal travels.
    QString session;
};

// Entry 0 is the system bus and entry 1 the session bus. A null entry 0 means "not started yet" to
// PrivateBuses().
QProcess* g_daemons[2] = {nullptr, nullptr};

// Dereferences both entries unchecked, which holds because PrivateBuses() registers it only after
// both StartDaemon() calls have set their pointer, even a failed one. The wait after kill() lets
// each process end before its QProcess is deleted.
void StopDaemons() {
    for (QProcess*& daemon : g_daemons) {
        daemon->kill();
        daemon->waitForFinished(5000);
        delete daemon;
        daemon = nullptr;
    }
}

// Returns the address the daemon prints as its first line, or an empty string if it does not start
// within 5 s or prints nothing within 10 s. The new process is left in `daemon` either way, so the
// caller's cleanup still finds it.
QString StartDaemon(QProcess*& daemon) {
    daemon = new QProcess();
    // --nofork keeps the daemon our direct child, so kill() reaches it, and --print-address=1
    // sends the address to the standard output read below. The system bus runs with the session
    // configuration too, which lets an ordinary user own well-known names.
    daemon->start(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    // Each 100 ms wait reads from the process and qWaitFor() repeats it. canReadLine() asks for a
    // complete line, so half an address is never taken.
    if (!daemon->waitForStarted(5000) ||
        !QTest::qWaitFor([&] { return daemon->canReadLine() || daemon->waitForReadyRead(100); },
                         10000)) {
        return {};
    }
    return QString::fromUtf8(daemon->readLine()).trimmed();
}

// Starts both daemons on the first call and returns the same addresses afterwards. The first call
// must come before anything opens a bus or starts the fake-logind helper: both take the addresses
// from the environment set here.
const Buses& PrivateBuses() {
    static Buses buses;
    if (g_daemons[0] == nullptr) {
        buses.system = StartDaemon(g_daemons[0]);
        buses.session = StartDaemon(g_daemons[1]);
        // Runs when the application object is destroyed, so the daemons outlive the single tests.
        qAddPostRoutine(StopDaemons);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", buses.system.toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", buses.session.toUtf8());
    }
    return buses;
}

// logind and the screensaver, as the fake-logind helper plays them.
class FakeLogind {
public:
    // The helper inherits this process's environment, so PrivateBuses() must have run before. Its
    // "ready " line is awaited because a signal requested earlier could be sent before it owns its
    // names.
    bool Start() {
        m_process.start(QStringLiteral(ZOTP_FAKE_LOGIND), {});
        return m_process.waitForStarted(5000) && ReadLine().startsWith("ready ");
    }
    // Sends one signal and waits until the bus has taken it.
    bool Send(const char* word) {
        // One line out, one line back: "lock" must be answered by exactly "sent lock", so an
        // answer to another word or a timeout counts as failure.
        m_process.write(QByteArray(word) + "\n");
        return ReadLine() == QByteArray("sent ") + word;
    }
    ~FakeLogind() {
        // The end of its input tells the helper to finish, and it is killed only if it has not
        // done so after 5 s. This also runs when SetUp() skipped and no helper was ever started;
        // the wait then fails at once and kill() has nothing to end.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QByteArray ReadLine() {
        // Nothing within the wait: an empty line, which no caller takes for an answer.
        if (!QTest::qWaitFor(
                [&] { return m_process.canReadLine() || m_process.waitForReadyRead(100); },
                10000)) {
            return {};
        }
        return m_process.readLine().trimmed();
    }
    QProcess m_process;
};

// A broadcast: it names no receiver, so the bus hands it only to connections whose match rules
// fit.
QDBusMessage LockSignal() {
    return QDBusMessage::createSignal(QLatin1String(kSessionPath),
                                      QStringLiteral("org.freedesktop.login1.Session"),
                                      QStringLiteral("Lock"));
}
// Without a target this is a broadcast; with a connection's unique name the bus delivers it
// straight there, past the match rules, so the receiver itself has to judge the sender.
QDBusMessage SleepSignal(const QString& target = {}) {
    const QString path = QStringLiteral("/org/freedesktop/login1");
    const QString interface = QStringLiteral("org.freedesktop.login1.Manager");
    QDBusMessage signal =
        target.isEmpty()
            ? QDBusMessage::createSignal(path, interface, QStringLiteral("PrepareForSleep"))
            : QDBusMessage::createTargetedSignal(target, path, interface,
                                                 QStringLiteral("PrepareForSleep"));
    // True announces that the machine is about to sleep; false would mean it woke up.
    signal << true;
    return signal;
}
QDBusMessage ScreensaverSignal(const QString& target = {}) {
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");
    QDBusMessage signal =
        target.isEmpty()
            ? QDBusMessage::createSignal(path, interface, QStringLiteral("ActiveChanged"))
            : QDBusMessage::createTargetedSignal(target, path, interface,
                                                 QStringLiteral("ActiveChanged"));
    // True means the screensaver came on.
    signal << true;
    return signal;
}
QDBusMessage TargetedLock(const QString& target) {
    return QDBusMessage::createTargetedSignal(target, QLatin1String(kSessionPath),
                                              QStringLiteral("org.freedesktop.login1.Session"),
                                              QStringLiteral("Lock"));
}

// Waits until the bus has handled everything `connection` sent before.
void Flush(QDBusConnection& connection) {
    // The bus handles the messages of one connection in order, so the reply to this blocking call
    // proves that the earlier ones are through. GetId takes no arguments and changes nothing.
    connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("GetId")),
                    QDBus::Block, 5000);
}

// Every test gets its own helper and its own impostor connections on the two shared buses.
class SessionLockBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        // The order matters: the buses set the environment, the helper then claims its names on
        // them, and the impostors join last under unique names that differ from the owner's.
        const QString system = PrivateBuses().system;
        const QString session = PrivateBuses().session;
        ASSERT_FALSE(system.isEmpty());
        ASSERT_FALSE(session.isEmpty());
        ASSERT_TRUE(m_logind.Start());
        // Qt keeps connections in a process-wide table under these names, so TearDown() has to
        // remove them or the next test would get the old connection back.
        m_impostorSystem = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(system, QStringLiteral("impostor-system")));
        m_impostorSession = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(session, QStringLiteral("impostor-session")));
        ASSERT_TRUE(m_impostorSystem->isConnected());
        ASSERT_TRUE(m_impostorSession->isConnected());
    }
    // Also runs after a skipped or failed SetUp(), when the pointers may still be null. The
    // handles go first, then the names, which lets Qt close the connections.
    void TearDown() override {
        m_impostorSystem.reset();
        m_impostorSession.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor-system"));
        QDBusConnection::disconnectFromBus(QStringLiteral("impostor-session"));
        CurrentCredential.Clear();
    }

    FakeLogind m_logind;
    std::unique_ptr<QDBusConnection> m_impostorSystem;
    std::unique_ptr<QDBusConnection> m_impostorSession;
};

TEST_F(SessionLockBusTest, EachSignalOfTheOwnerLocksAndLookAlikesDoNot) {
    SessionLockWatcher watcher;
    ASSERT_TRUE(watcher.Start(true, true));
    EXPECT_EQ(watcher.SessionPath(), QLatin1String(kSessionPath));
    QSignalSpy locks(&watcher, &SessionLockWatcher::lockRequested);

    // Look-alikes: broadcast by someone else (the bus never routes them here), and sent
    // straight to the watcher's connections by someone else (judged and refused).
    m_impostorSystem->send(LockSignal());
    m_impostorSystem->send(SleepSignal());
    m_impostorSession->send(ScreensaverSignal());
    m_impostorSystem->send(TargetedLock(watcher.SystemBusName()));
    m_impostorSystem->send(SleepSignal(watcher.SystemBusName()));
    m_impostorSession->send(ScreensaverSignal(watcher.SessionBusName()));
    // Puts the look-alikes through the bus before the owner's signals follow, so they cannot
    // arrive after the counts below were taken.
    Flush(*m_impostorSystem);
    Flush(*m_impostorSession);
    // The owner's signals that say the opposite: woken up, screensaver off.
    ASSERT_TRUE(m_logind.Send("wake"));
    ASSERT_TRUE(m_logind.Send("unblank"));
    // Five are expected: the three targeted look-alikes, "wake" and "unblank". A broadcast of the
    // impostor that got through would make it six, which the exact comparison after one more round
    // of events catches.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.SignalsJudged() >= 5; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(watcher.SignalsJudged(), 5);
    EXPECT_EQ(locks.count(), 0);

    // Each of the owner's signals locks.
    int expected = 0;
    // One word at a time, each waiting for its own lock (1, 2, 3), so a failure names the signal
    // that was missed.
    for (const char* word : {"lock", "sleep", "screensaver"}) {
        ASSERT_TRUE(m_logind.Send(word));
        ++expected;
        EXPECT_TRUE(QTest::qWaitFor([&] { return locks.count() >= expected; }, 10000)) << word;
    }
    EXPECT_EQ(locks.count(), 3);
}

TEST_F(SessionLockBusTest, OnlyThePolicysSignalsAreWatched) {
    SessionLockWatcher suspendOnly;
    ASSERT_TRUE(suspendOnly.Start(false, true));
    EXPECT_TRUE(suspendOnly.SessionBusName().isEmpty());  // the session bus is left alone
    QSignalSpy locks(&suspendOnly, &SessionLockWatcher::lockRequested);
    ASSERT_TRUE(m_logind.Send("lock"));
    ASSERT_TRUE(m_logind.Send("screensaver"));
    // Sent last on purpose: "lock" travels the same bus from the same sender and so arrives
    // earlier. Once the sleep has locked, a wrongly watched "lock" would already show in the
    // counts.
    ASSERT_TRUE(m_logind.Send("sleep"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return locks.count() >= 1; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(suspendOnly.SignalsJudged(), 1);
    EXPECT_EQ(locks.count(), 1);
}

TEST_F(SessionLockBusTest, TheProgramLocksOnTheSessionsLockAndNotByDefault) {
    for (const bool withPolicy : {false, true}) {
        SCOPED_TRACE(withPolicy ? "screen-lock" : "default");
        ScopedEnv noOverride("ZOTP_LOCK", std::nullopt);
        ShellFixture shell;
        if (withPolicy) {
            shell.lockPolicy = "screen-lock";
        }
        ASSERT_TRUE(shell.Start());
        // A key that is not empty stands for the unlocked state, and locking empties it. Its value
        // plays no part here.
        CurrentCredential.keyHex = "3132333435363738393031323334353A";
        RequestNextDialog(DLG_OTPMAIN, iMESSAGE_CHECK_DEVICE);
        ASSERT_TRUE(shell.Dialog(DLG_OTPMAIN)->isVisible());
        EXPECT_EQ(shell.Main().LockWatcher() != nullptr, withPolicy);
        ASSERT_TRUE(m_logind.Send("lock"));
        ASSERT_TRUE(m_logind.Send("sleep"));
        ASSERT_TRUE(m_logind.Send("screensaver"));
        if (withPolicy) {
            ASSERT_TRUE(QTest::qWaitFor([] { return CurrentCredential.keyHex.empty(); }, 10000));
            EXPECT_FALSE(shell.Dialog(DLG_OTPMAIN)->isVisible());
            EXPECT_EQ(g_iCurDlg, DLG_LOGIN);
        } else {
            // There is no event to wait for when nothing should happen. Send() returned after the
            // bus had taken each signal, so one round of events is given for any effect to show.
            QCoreApplication::processEvents();
            EXPECT_FALSE(CurrentCredential.keyHex.empty());
            EXPECT_TRUE(shell.Dialog(DLG_OTPMAIN)->isVisible());
        }
        CurrentCredential.Clear();
    }
}

}  // namespace
}  // namespace zotp::test
