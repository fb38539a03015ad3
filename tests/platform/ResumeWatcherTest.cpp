// Resume from sleep through logind's PrepareForSleep on a private system bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "platform/ResumeWatcher.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

QDBusMessage PrepareForSleep(bool starting) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    signal << starting;
    return signal;
}

// Waits until the bus has handled everything `connection` sent before.
void Flush(QDBusConnection& connection) {
    QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    connection.call(ping, QDBus::Block, 5000);
}

QProcess* g_daemon = nullptr;

void StopDaemon() {
    g_daemon->kill();
    g_daemon->waitForFinished(5000);
    delete g_daemon;
    g_daemon = nullptr;
}

// One private bus for the whole test process: Qt keeps its system bus connection for the life
// of the process, so every test and every repeat must talk to the same daemon. Empty when the
// daemon could not be started.
QString PrivateSystemBus() {
    static QString address;
    if (g_daemon != nullptr) {
        return address;
    }
    static test::TempDir home;
    test::ScopedEnv homeEnv("HOME", home.path().string());
    test::ScopedEnv dataEnv("XDG_DATA_HOME", (home.path() / "data").string());
    g_daemon = new QProcess();
    g_daemon->start(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
    qAddPostRoutine(StopDaemon);
    if (!g_daemon->waitForStarted(5000)) {
        return {};
    }
    if (!QTest::qWaitFor([] { return g_daemon->canReadLine() || g_daemon->waitForReadyRead(100); },
                         10000)) {
        return {};
    }
    address = QString::fromUtf8(g_daemon->readLine()).trimmed();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
    return address;
}

TEST(ResumeWatcherTest, WakeUpFromLogindIsReportedAndLookAlikesAreNot) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    const QString address = PrivateSystemBus();
    ASSERT_FALSE(address.isEmpty());

    QDBusConnection logind = QDBusConnection::connectToBus(address, QStringLiteral("fake-logind"));
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection impostor = QDBusConnection::connectToBus(address, QStringLiteral("impostor"));
    ASSERT_TRUE(impostor.isConnected());

    {
        ResumeWatcher watcher;
        ASSERT_TRUE(watcher.Start());
        ASSERT_FALSE(watcher.BusName().isEmpty());
        QSignalSpy resumed(&watcher, &ResumeWatcher::resumed);
        // Look-alikes: the same signal broadcast by someone else, and sent straight to the
        // watcher by someone else.
        impostor.send(PrepareForSleep(false));
        QDBusMessage direct = QDBusMessage::createTargetedSignal(
            watcher.BusName(), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        direct << false;
        impostor.send(direct);
        Flush(impostor);
        logind.send(PrepareForSleep(true));  // going to sleep: nothing to report
        logind.send(PrepareForSleep(false));
        Flush(logind);
        // The look-alike broadcast never reaches the watcher; the other three do.
        ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.SignalsJudged() >= 3; }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(watcher.SignalsJudged(), 3);
        EXPECT_EQ(resumed.count(), 1);
        logind.send(PrepareForSleep(false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return resumed.count() >= 2; }, 10000));
        EXPECT_EQ(resumed.count(), 2);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

}  // namespace
}  // namespace zotp
