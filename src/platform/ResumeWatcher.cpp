#include "platform/ResumeWatcher.h"

#include <dbus/dbus.h>

#include <QSocketNotifier>
#include <string>

#include "platform/PrivateBus.h"

namespace zotp {

namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kInterface = "org.freedesktop.login1.Manager";
const char* const kSignal = "PrepareForSleep";

bool IsSleepSignal(DBusMessage* message) {
    return dbus_message_is_signal(message, kInterface, kSignal) &&
           dbus_message_has_path(message, kPath);
}

// True for logind's "the system has woken up": PrepareForSleep(false) from the connection that
// owns logind's name. Anyone may send a signal of that name straight to this connection.
bool IsWakeUp(DBusConnection* bus, DBusMessage* message) {
    dbus_bool_t starting = TRUE;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &starting, DBUS_TYPE_INVALID) ||
        starting) {
        return false;
    }
    const char* sender = dbus_message_get_sender(message);
    return sender != nullptr && BusNameOwner(bus, kService) == sender;
}

}  // namespace

struct ResumeWatcher::Connection {
    DBusConnection* bus = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    bool open = true;

    ~Connection() {
        notifier.reset();  // before its descriptor closes
        if (bus != nullptr) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
    }
};

ResumeWatcher::ResumeWatcher(QObject* parent) : QObject(parent) {}

ResumeWatcher::~ResumeWatcher() = default;

bool ResumeWatcher::Start() {
    if (IsWatching()) {
        return true;
    }
    m_connection.reset();
    DBusError error;
    dbus_error_init(&error);
    auto connection = std::make_unique<Connection>();
    connection->bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (connection->bus == nullptr) {
        dbus_error_free(&error);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(connection->bus, FALSE);
    // The bus routes logind's broadcast of the signal here, and only from logind's name.
    const std::string rule = std::string("type='signal',sender='") + kService + "',path='" + kPath +
                             "',interface='" + kInterface + "',member='" + kSignal + "'";
    dbus_bus_add_match(connection->bus, rule.c_str(), &error);
    int fd = -1;
    if (dbus_error_is_set(&error) || !dbus_connection_get_unix_fd(connection->bus, &fd)) {
        dbus_error_free(&error);
        return false;
    }
    connection->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(connection->notifier.get(), &QSocketNotifier::activated, this,
            &ResumeWatcher::ReadMessages);
    m_connection = std::move(connection);
    ReadMessages();  // whatever arrived while the calls above waited for their replies
    return true;
}

bool ResumeWatcher::IsWatching() const {
    return m_connection != nullptr && m_connection->open;
}

QString ResumeWatcher::BusName() const {
    const char* name =
        m_connection != nullptr ? dbus_bus_get_unique_name(m_connection->bus) : nullptr;
    return name != nullptr ? QString::fromLatin1(name) : QString();
}

void ResumeWatcher::ReadMessages() {
    if (!IsWatching()) {
        return;
    }
    DBusConnection* bus = m_connection->bus;
    if (!dbus_connection_read_write(bus, 0)) {
        // The bus has gone: nothing more will come. A handler below may have started a nested
        // loop, so the connection is only marked here and released with the watcher.
        m_connection->open = false;
        m_connection->notifier->setEnabled(false);
    }
    int wakeUps = 0;
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
        if (IsSleepSignal(message)) {
            ++m_judged;
            if (IsWakeUp(bus, message)) {
                ++wakeUps;
            }
        }
        dbus_message_unref(message);
    }
    for (int i = 0; i < wakeUps; ++i) {
        emit resumed();
    }
}

}  // namespace zotp
