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

TEST(ResumeWatcherTest, WakeUpFromLogindIsReportedAndLookAlikesAreNot) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    test::TempDir home;
    test::ScopedEnv homeEnv("HOME", home.path().string());
    test::ScopedEnv dataEnv("XDG_DATA_HOME", (home.path() / "data").string());
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bus.canReadLine() || bus.waitForReadyRead(100); }, 10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    test::ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", address.toStdString());

    QDBusConnection logind = QDBusConnection::connectToBus(address, QStringLiteral("fake-logind"));
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection impostor = QDBusConnection::connectToBus(address, QStringLiteral("impostor"));
    ASSERT_TRUE(impostor.isConnected());

    {
        ResumeWatcher watcher;
        ASSERT_TRUE(watcher.Start());
        QSignalSpy resumed(&watcher, &ResumeWatcher::resumed);
        impostor.send(PrepareForSleep(false));
        Flush(impostor);
        logind.send(PrepareForSleep(true));  // going to sleep: nothing to report
        logind.send(PrepareForSleep(false));
        Flush(logind);
        // The reply comes after every signal the bus routed to us before it, so all of them
        // are queued for delivery here once the call returns.
        QDBusConnection watcherBus = QDBusConnection::systemBus();
        Flush(watcherBus);
        ASSERT_TRUE(QTest::qWaitFor([&] { return resumed.count() >= 1; }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(resumed.count(), 1);
        logind.send(PrepareForSleep(false));
        ASSERT_TRUE(QTest::qWaitFor([&] { return resumed.count() >= 2; }, 10000));
        EXPECT_EQ(resumed.count(), 2);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    bus.kill();
    bus.waitForFinished(5000);
}

}  // namespace
}  // namespace zotp
