/*
 * Wraps a libdbus connection that is read without blocking whenever its socket becomes readable,
 * and hands each message to one handler. The outgoing calls, by contrast, block until a reply, an
 * error or the timeout. Messages that arrive during such a call wait in the library's queue, where
 * the socket notifier may not announce them; a call to ReadMessages after the setup calls and
 * Watch picks them up. Once the bus disconnects, m_open stays false and the object must be
 * replaced by a new one from Open.
 */
#include "platform/PrivateBus.h"

#include <dbus/dbus.h>

#include <QSocketNotifier>

namespace zotp {

namespace {

// Longest wait for one reply, in milliseconds; the calling thread, and its event loop, stand still
// meanwhile.
constexpr int kCallTimeoutMs = 5000;

}  // namespace

std::unique_ptr<PrivateBus> PrivateBus::Open(Kind kind) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus =
        dbus_bus_get_private(kind == Kind::System ? DBUS_BUS_SYSTEM : DBUS_BUS_SESSION, &error);
    if (bus == nullptr) {
        dbus_error_free(&error);
        return nullptr;
    }
    // libdbus by default ends the whole process when a bus connection drops; here a lost bus must
    // only end the watching.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    return std::unique_ptr<PrivateBus>(new PrivateBus(bus));
}

PrivateBus::PrivateBus(DBusConnection* bus) : m_bus(bus) {}

PrivateBus::~PrivateBus() {
    m_notifier.reset();  // before its descriptor closes
    // A private connection has to be closed explicitly before its last reference is dropped; unref
    // alone is not enough.
    dbus_connection_close(m_bus);
    dbus_connection_unref(m_bus);
}

// Passing an error makes libdbus wait for the bus's answer, so a rejected rule is reported here as
// false.
bool PrivateBus::AddMatch(const std::string& rule) {
    DBusError error;
    dbus_error_init(&error);
    dbus_bus_add_match(m_bus, rule.c_str(), &error);
    const bool added = !dbus_error_is_set(&error);
    dbus_error_free(&error);
    return added;
}

// The handler runs only as long as `context` lives, since its destruction cuts the connection. A
// second call replaces both the notifier and the handler. If the socket cannot be obtained,
// nothing is stored.
void PrivateBus::Watch(QObject* context, std::function<void(DBusMessage*)> onMessage) {
    int fd = -1;
    if (!dbus_connection_get_unix_fd(m_bus, &fd)) {
        return;
    }
    m_onMessage = std::move(onMessage);
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, context,
                     [this] { ReadMessages(); });
}

void PrivateBus::ReadMessages() {
    if (!m_open) {
        return;
    }
    if (!dbus_connection_read_write(m_bus, 0)) {
        // The bus has gone: nothing more will come. A handler may have started a nested loop,
        // so the connection is only marked here and released with its owner.
        m_open = false;
        if (m_notifier != nullptr) {
            // A closed socket keeps reporting itself as readable and would wake the event loop
            // without end.
            m_notifier->setEnabled(false);
        }
    }
    // Runs after a disconnect too, so messages already queued are still delivered. It also picks
    // up those queued while a handler waits for a reply of its own.
    while (DBusMessage* message = dbus_connection_pop_message(m_bus)) {
        if (m_onMessage) {
            m_onMessage(message);
        }
        // The reference is dropped right after the handler returns; a handler that keeps the
        // message must take its own.
        dbus_message_unref(message);
    }
}

QString PrivateBus::UniqueName() const {
    const char* name = dbus_bus_get_unique_name(m_bus);
    return name != nullptr ? QString::fromLatin1(name) : QString();
}

// Blocks for the reply. A name without an owner makes the bus answer with an error, which arrives
// here as a null reply and gives the same empty result as a timeout.
std::string BusNameOwner(DBusConnection* bus, const char* name) {
    DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                     DBUS_INTERFACE_DBUS, "GetNameOwner");
    if (call == nullptr) {
        return {};
    }
    std::string owner;
    if (dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(bus, call, kCallTimeoutMs, nullptr);
        const char* unique = nullptr;
        if (reply != nullptr &&
            dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &unique, DBUS_TYPE_INVALID) &&
            unique != nullptr) {
            // `unique` points into the reply, so it is copied before the reply is released.
            owner = unique;
        }
        if (reply != nullptr) {
            dbus_message_unref(reply);
        }
    }
    dbus_message_unref(call);
    return owner;
}

std::string PrivateBus::OwnerOf(const char* name) {
    return BusNameOwner(m_bus, name);
}

// The local check of interface and member comes first, so unrelated messages cost no round trip to
// the bus. The sender is a unique name such as :1.42, hence the comparison with the owner and not
// with the well-known name.
bool PrivateBus::IsSignalFrom(DBusMessage* message, const char* interface, const char* member,
                              const char* wellKnownName) {
    if (!dbus_message_is_signal(message, interface, member)) {
        return false;
    }
    const char* sender = dbus_message_get_sender(message);
    return sender != nullptr && OwnerOf(wellKnownName) == sender;
}

// `number` wins when both arguments are given, and a number of 0 is still sent as a number.
// Without it `text` must not be null, as a D-Bus string cannot be.
std::optional<std::string> PrivateBus::CallForPath(const char* service, const char* path,
                                                   const char* interface, const char* method,
                                                   std::optional<unsigned> number,
                                                   const char* text) {
    DBusMessage* call = dbus_message_new_method_call(service, path, interface, method);
    if (call == nullptr) {
        return std::nullopt;
    }
    dbus_uint32_t value = number.value_or(0);
    const bool appended =
        number ? dbus_message_append_args(call, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID)
               : dbus_message_append_args(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    std::optional<std::string> result;
    if (appended) {
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(m_bus, call, kCallTimeoutMs, nullptr);
        const char* objectPath = nullptr;
        if (reply != nullptr &&
            dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &objectPath,
                                  DBUS_TYPE_INVALID) &&
            objectPath != nullptr) {
            result = objectPath;
        }
        if (reply != nullptr) {
            dbus_message_unref(reply);
        }
    }
    dbus_message_unref(call);
    return result;
}

std::optional<bool> PrivateBus::BoolArgument(DBusMessage* message) {
    // libdbus writes a 32-bit dbus_bool_t, so a C++ bool must not be passed in its place.
    dbus_bool_t value = FALSE;
    if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID)) {
        return std::nullopt;
    }
    return value != FALSE;
}

}  // namespace zotp
