// A small status-notifier host for tests, on the session bus it is started with: it owns the
// watcher (org.kde.StatusNotifierWatcher, with a host registered, as KDE Plasma or GNOME's
// AppIndicator extension provide it) and the notification service that shows tray balloons
// on such desktops. It prints one line per event on standard output:
//   ready                      both names are owned
//   item SERVICE               a tray icon registered itself
//   notify SUMMARY<TAB>BODY    a balloon was shown
// With --notifications-only it owns the notification service alone, as a desktop with a
// classic tray has it; with --markup the service says it reads markup in a balloon's text.
// A line "activate X Y" on standard input clicks the last registered icon (Activate, which a
// status-notifier tray sends for a click); "context X Y" asks it for its menu.
#include <unistd.h>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>

namespace {

constexpr char kWatcherService[] = "org.kde.StatusNotifierWatcher";
constexpr char kNotificationsService[] = "org.freedesktop.Notifications";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

// Flushed line by line, since standard output to a pipe is buffered in blocks: a test waiting for
// "ready" or "item" would see nothing until the buffer filled.
void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// QtDBus passes calls on the object's path to handleMessage, which sends the reply itself and
// returns true; false makes QtDBus answer with an error. A new method needs a branch there and an
// entry in the introspection text.
class Watcher : public QDBusVirtualObject {
public:
    // Bus names in order of registration. Nothing removes a name or drops a duplicate, so last()
    // is the latest registration, even if its program has left the bus.
    QStringList items;

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/>"
            "</method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg type=\"s\" direction=\"in\"/>"
            "</method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        // Argument 0 is the interface and argument 1 the property name. A missing argument reads
        // as an empty name, which leaves value invalid and ends in the error reply, as does a
        // member other than Get.
        if (message.interface() == QLatin1String(kPropertiesInterface)) {
            const QString name = message.arguments().value(1).toString();
            QVariant value;
            if (name == QLatin1String("IsStatusNotifierHostRegistered")) {
                value = true;
            } else if (name == QLatin1String("ProtocolVersion")) {
                value = 0;
            } else if (name == QLatin1String("RegisteredStatusNotifierItems")) {
                value = items;
            }
            // Get returns a D-Bus variant, so the value is wrapped in QDBusVariant; without it a
            // bare bool, int or string list would go out with the wrong signature.
            if (member == QLatin1String("Get") && value.isValid()) {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            } else {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus."
                                                                        "Error.UnknownProperty"),
                                                         name));
            }
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierItem")) {
            QString service = message.arguments().value(0).toString();
            // An item may register with a bus name or with an object path. ":1.42" and
            // "org.kde.StatusNotifierItem-77-1" are kept; "/StatusNotifierItem" has neither a
            // leading colon nor a dot, so the sender's unique name takes its place and can be
            // called later.
            if (!service.startsWith(QLatin1Char(':')) && !service.contains(QLatin1Char('.'))) {
                service = message.service();
            }
            items.append(service);
            connection.send(message.createReply());
            Say(QStringLiteral("item ") + service);
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
};

class Notifications : public QDBusVirtualObject {
public:
    bool markup = false;

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.Notifications\">"
            "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"u\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
            "<arg type=\"as\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"in\"/>"
            "<arg type=\"i\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/></method>"
            "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
            "<method name=\"CloseNotification\"><arg type=\"u\" direction=\"in\"/></method>"
            "<method name=\"GetServerInformation\"><arg type=\"s\" direction=\"out\"/>"
            "<arg type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/>"
            "<arg type=\"s\" direction=\"out\"/></method>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (member == QLatin1String("Notify")) {
            const QVariantList args = message.arguments();
            // Arguments 3 and 4 of Notify are the summary and the body. They are printed
            // unescaped, so markup and line breaks reach the reader as sent.
            Say(QStringLiteral("notify ") + args.value(3).toString() + QLatin1Char('\t') +
                args.value(4).toString());
            // Counts from 1, since 0 is no valid notification id, and as uint to match the
            // declared "u". The id to be replaced is not looked at: a repeated balloon gets a new
            // number.
            connection.send(message.createReply(QVariant::fromValue(++m_lastId)));
            return true;
        }
        if (member == QLatin1String("GetCapabilities")) {
            QStringList capabilities{QStringLiteral("body")};
            if (markup) {
                capabilities.append(QStringLiteral("body-markup"));
            }
            connection.send(message.createReply(capabilities));
            return true;
        }
        if (member == QLatin1String("CloseNotification")) {
            connection.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("GetServerInformation")) {
            QDBusMessage reply = message.createReply();
            // Four separate strings: name, vendor, version and specification version. A
            // QStringList would be sent as one array and break the declared signature.
            reply << QStringLiteral("test-host") << QStringLiteral("zotp") << QStringLiteral("1")
                  << QStringLiteral("1.2");
            connection.send(reply);
            return true;
        }
        return false;
    }

private:
    uint m_lastId = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    const bool withWatcher = !app.arguments().contains(QStringLiteral("--notifications-only"));
    Watcher watcher;
    Notifications notifications;
    notifications.markup = app.arguments().contains(QStringLiteral("--markup"));
    // Each object is registered before its name, so whoever sees the name finds the object.
    // registerService fails when another process owns the name. With --notifications-only the
    // watcher's half is skipped, items stays empty and input lines have no effect.
    if ((withWatcher &&
         (!bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher) ||
          !bus.registerService(QLatin1String(kWatcherService)))) ||
        !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                   &notifications) ||
        !bus.registerService(QLatin1String(kNotificationsService))) {
        std::fprintf(stderr, "cannot own the host's names\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // End of input or a read error ends the event loop, so the host stops when the test closes
        // its end of the pipe.
        if (n <= 0) {
            app.quit();
            return;
        }
        // A read can end inside a line or hold several. "activate 1" followed by "0 20" and a line
        // break is joined in pending and becomes one Activate(10, 20).
        pending.append(chunk, static_cast<int>(n));
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QStringList words = QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '));
            // Taken out before the checks below: a skipped line left in pending would be found
            // again for ever.
            pending.remove(0, end + 1);
            if (watcher.items.isEmpty() || words.size() != 3) {
                continue;
            }
            const QString method = words[0] == QLatin1String("context")
                                       ? QStringLiteral("ContextMenu")
                                       : QStringLiteral("Activate");
            QDBusMessage call = QDBusMessage::createMethodCall(
                watcher.items.last(), QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.kde.StatusNotifierItem"), method);
            call << words[1].toInt() << words[2].toInt();
            // Sent without waiting: a blocking call would keep this event loop from answering the
            // icon, which may itself call Notify while it handles the click.
            bus.call(call, QDBus::NoBlock);
        }
    });
    // Printed once the names are owned and input is connected, so a test may act as soon as it
    // reads this.
    Say(QStringLiteral("ready"));
    return app.exec();
}
