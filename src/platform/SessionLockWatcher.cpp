/*
 * Turns D-Bus signals from logind and the desktop screensavers into lockRequested(). Start opens a
 * private connection for each bus it needs, adds the match rules and only then installs the
 * message callback; a connection on which no rule was accepted is dropped again. The callbacks
 * check each message once more, down to its sender, before they emit, and m_judged counts the
 * watched signals whatever the verdict.
 */
#include "platform/SessionLockWatcher.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/PrivateBus.h"

namespace zotp {

namespace {

const char* const kLogind = "org.freedesktop.login1";
const char* const kLogindPath = "/org/freedesktop/login1";
const char* const kManager = "org.freedesktop.login1.Manager";
const char* const kSession = "org.freedesktop.login1.Session";
// The screensavers of the desktops: the freedesktop one (KDE, Xfce, most others) and GNOME's.
const char* const kScreensavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"};

// Builds a bus match rule such as
// type='signal',sender='org.gnome.ScreenSaver',interface='org.gnome.ScreenSaver',member='ActiveChanged'.
// An empty path leaves the path key out, so the signal matches from any object of that sender.
std::string SignalRule(const char* sender, const char* interface, const char* member,
                       const std::string& path = {}) {
    std::string rule = std::string("type='signal',sender='") + sender + "',interface='" +
                       interface + "',member='" + member + "'";
    if (!path.empty()) {
        rule += ",path='" + path + "'";
    }
    return rule;
}

}  // namespace

SessionLockWatcher::SessionLockWatcher(QObject* parent) : QObject(parent) {}

SessionLockWatcher::~SessionLockWatcher() = default;

bool SessionLockWatcher::Start(bool screenLock, bool suspend) {
    m_screenLock = screenLock;
    m_suspend = suspend;
    bool watching = false;
    if (screenLock || suspend) {
        watching = WatchSystemBus(screenLock, suspend);
    }
    if (screenLock) {
        // The call stands before the || on purpose: the other way round, a working system bus
        // would short-circuit it and the screensavers would go unwatched.
        watching = WatchScreensavers() || watching;
    }
    return watching;
}

bool SessionLockWatcher::WatchSystemBus(bool screenLock, bool suspend) {
    m_system = PrivateBus::Open(PrivateBus::Kind::System);
    if (m_system == nullptr) {
        return false;
    }
    bool added = false;
    if (suspend) {
        added = m_system->AddMatch(SignalRule(kLogind, kManager, "PrepareForSleep", kLogindPath));
    }
    if (screenLock) {
        FindSession();
        // Without a path the rule would match the Lock signal of any session, so no rule is added
        // when the session is unknown.
        if (!m_sessionPath.isEmpty()) {
            added = m_system->AddMatch(
                        SignalRule(kLogind, kSession, "Lock", m_sessionPath.toStdString())) ||
                    added;
        }
    }
    // No rule was accepted, so the connection would bring nothing; after the reset SystemBusName()
    // is empty again.
    if (!added) {
        m_system.reset();
        return false;
    }
    m_system->Watch(this, [this](DBusMessage* message) { OnSystemMessage(message); });
    m_system->ReadMessages();  // whatever arrived while the calls above waited for replies
    return true;
}

// This process's session at logind; a program started outside the session's own processes
// (by a user service manager) still has the session's id in its environment.
void SessionLockWatcher::FindSession() {
    std::optional<std::string> path = m_system->CallForPath(
        kLogind, kLogindPath, kManager, "GetSessionByPID", static_cast<unsigned>(::getpid()));
    const char* id = std::getenv("XDG_SESSION_ID");
    // The environment is only the second choice, and an empty variable counts as unset.
    if (!path && id != nullptr && *id != '\0') {
        path =
            m_system->CallForPath(kLogind, kLogindPath, kManager, "GetSession", std::nullopt, id);
    }
    // An empty path means that no session was found; WatchSystemBus and OnSystemMessage both test
    // for it.
    m_sessionPath = path ? QString::fromStdString(*path) : QString();
}

bool SessionLockWatcher::WatchScreensavers() {
    m_session = PrivateBus::Open(PrivateBus::Kind::Session);
    if (m_session == nullptr) {
        return false;
    }
    bool added = false;
    for (const char* name : kScreensavers) {
        // One accepted rule is enough to keep the connection, and a refused one does not stop the
        // other from being tried.
        added = m_session->AddMatch(SignalRule(name, name, "ActiveChanged")) || added;
    }
    if (!added) {
        m_session.reset();
        return false;
    }
    m_session->Watch(this, [this](DBusMessage* message) { OnSessionMessage(message); });
    m_session->ReadMessages();
    return true;
}

void SessionLockWatcher::OnSystemMessage(DBusMessage* message) {
    if (m_suspend && dbus_message_is_signal(message, kManager, "PrepareForSleep")) {
        ++m_judged;
        // True: the system is about to sleep; false: it has woken up.
        if (dbus_message_has_path(message, kLogindPath) &&
            PrivateBus::BoolArgument(message).value_or(false) &&
            m_system->IsSignalFrom(message, kManager, "PrepareForSleep", kLogind)) {
            emit lockRequested();
        }
        return;
    }
    if (m_screenLock && dbus_message_is_signal(message, kSession, "Lock")) {
        ++m_judged;
        const std::string path = m_sessionPath.toStdString();
        if (!path.empty() && dbus_message_has_path(message, path.c_str()) &&
            m_system->IsSignalFrom(message, kSession, "Lock", kLogind)) {
            emit lockRequested();
        }
    }
}

void SessionLockWatcher::OnSessionMessage(DBusMessage* message) {
    for (const char* name : kScreensavers) {
        if (!dbus_message_is_signal(message, name, "ActiveChanged")) {
            continue;
        }
        // The loop's name is both the interface and the expected sender: ActiveChanged on
        // org.gnome.ScreenSaver counts only when it comes from the owner of that same name.
        ++m_judged;
        // True: the screensaver (and with it the screen lock) has come on.
        if (PrivateBus::BoolArgument(message).value_or(false) &&
            m_session->IsSignalFrom(message, name, "ActiveChanged", name)) {
            emit lockRequested();
        }
        return;
    }
}

QString SessionLockWatcher::SystemBusName() const {
    return m_system != nullptr ? m_system->UniqueName() : QString();
}

QString SessionLockWatcher::SessionBusName() const {
    return m_session != nullptr ? m_session->UniqueName() : QString();
}

}  // namespace zotp
