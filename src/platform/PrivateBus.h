// One private connection of the D-Bus library to the system or the session bus, whose socket
// the event loop watches: a few signals a day need none of the machinery (and thread) of a
// full Qt bus connection. Signals are taken only from the owner of a well-known name, since
// anyone on the bus may send a signal of any name straight to this connection.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct DBusConnection;
struct DBusMessage;

class QSocketNotifier;

namespace zotp {

// The bus's own name of the connection that owns `name` now on `bus`; empty when nobody does.
std::string BusNameOwner(DBusConnection* bus, const char* name);

class PrivateBus {
public:
    enum class Kind { System, Session };

    // The connection, or nullptr when the bus cannot be reached.
    static std::unique_ptr<PrivateBus> Open(Kind kind);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Asks the bus to route the signals a match rule describes here.
    bool AddMatch(const std::string& rule);
    // Calls `onMessage` from the event loop for each message that arrives; the message is
    // released after the call.
    void Watch(QObject* context, std::function<void(DBusMessage*)> onMessage);
    // Reads what is waiting now (also what arrived while a call waited for its reply).
    void ReadMessages();
    bool IsOpen() const { return m_open; }
    // The connection's own name on the bus (tests address it).
    QString UniqueName() const;

    // The bus's own name of the connection that owns `name` now; empty when nobody does.
    std::string OwnerOf(const char* name);
    // True for a signal of `interface`.`member` whose sender owns `wellKnownName` now.
    bool IsSignalFrom(DBusMessage* message, const char* interface, const char* member,
                      const char* wellKnownName);
    // Calls a method whose answer is one object path; nothing on any failure. `argument` is
    // a 32-bit unsigned number or a string.
    std::optional<std::string> CallForPath(const char* service, const char* path,
                                           const char* interface, const char* method,
                                           std::optional<unsigned> number,
                                           const char* text = nullptr);

    // The boolean first argument of a message; nothing when it has none.
    static std::optional<bool> BoolArgument(DBusMessage* message);

private:
    explicit PrivateBus(DBusConnection* bus);

    DBusConnection* m_bus;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(DBusMessage*)> m_onMessage;
    bool m_open = true;
};

}  // namespace zotp
