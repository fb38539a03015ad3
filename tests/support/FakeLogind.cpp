// A stand-in for logind on the system bus and for the desktop's screensaver on the session
// bus, for tests: it owns org.freedesktop.login1 (answering GetSessionByPID and GetSession with
// one session object) and org.freedesktop.ScreenSaver, then prints "ready SESSION_PATH". Each
// line on standard input sends one signal from the owner of the name:
//   lock        the session's Lock
//   sleep       PrepareForSleep(true)        wake   PrepareForSleep(false)
//   screensaver ActiveChanged(true)          unblank ActiveChanged(false)
// and is answered "sent WORD" once the bus has taken it. With --no-screensaver the session bus
// is left alone.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <cstdio>

namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSessionPath[] = "/org/freedesktop/login1/session/_31";
constexpr char kScreensaver[] = "org.freedesktop.ScreenSaver";

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Manager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetSessionByPID") ||
            message.member() == QLatin1String("GetSession")) {
            connection.send(message.createReply(
                QVariant::fromValue(QDBusObjectPath(QLatin1String(kSessionPath)))));
            return true;
        }
        return false;
    }
};

// Waits until the bus has handled everything `bus` sent before.
void Flush(QDBusConnection& bus) {
    bus.call(QDBusMessage::createMethodCall(
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")),
             QDBus::Block, 5000);
}

QDBusMessage Signal(const QString& word) {
    if (word == QLatin1String("lock")) {
        return QDBusMessage::createSignal(QLatin1String(kSessionPath),
                                          QStringLiteral("org.freedesktop.login1.Session"),
                                          QStringLiteral("Lock"));
    }
    if (word == QLatin1String("sleep") || word == QLatin1String("wake")) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QLatin1String(kLogindPath), QLatin1String(kManager), QStringLiteral("PrepareForSleep"));
        signal << (word == QLatin1String("sleep"));
        return signal;
    }
    QDBusMessage signal =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                   QLatin1String(kScreensaver), QStringLiteral("ActiveChanged"));
    signal << (word == QLatin1String("screensaver"));
    return signal;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection system = QDBusConnection::systemBus();
    Manager manager;
    if (!system.isConnected() ||
        !system.registerVirtualObject(QLatin1String(kLogindPath), &manager) ||
        !system.registerService(QLatin1String(kLogind))) {
        std::fprintf(stderr, "cannot own logind's name on the system bus\n");
        return 1;
    }
    const bool withScreensaver = !app.arguments().contains(QStringLiteral("--no-screensaver"));
    QDBusConnection session = QDBusConnection::sessionBus();
    if (withScreensaver &&
        (!session.isConnected() || !session.registerService(QLatin1String(kScreensaver)))) {
        std::fprintf(stderr, "cannot own the screensaver's name on the session bus\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, static_cast<int>(n));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString word = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            const bool onSession =
                word == QLatin1String("screensaver") || word == QLatin1String("unblank");
            if (onSession && !withScreensaver) {
                continue;
            }
            QDBusConnection& bus = onSession ? session : system;
            bus.send(Signal(word));
            Flush(bus);
            Say(QStringLiteral("sent ") + word);
        }
    });
    Say(QStringLiteral("ready ") + QLatin1String(kSessionPath));
    return app.exec();
}
