// The desktop session as the program would find it, without Qt: the X tray selection
// through xcb, the status-notifier watcher and the notification service on the session bus
// through libdbus, and a running copy through the single-instance lock. libxcb is opened
// at run time, so the package does not depend on it.
#include <dbus/dbus.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

#include "cli/Doctor.h"

namespace zotp::cli {
namespace {

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// libxcb, opened only here: the companion does not depend on X to be installed.
struct Xcb {
    decltype(&xcb_connect) connect = nullptr;
    decltype(&xcb_connection_has_error) hasError = nullptr;
    decltype(&xcb_disconnect) disconnect = nullptr;
    decltype(&xcb_intern_atom) internAtom = nullptr;
    decltype(&xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&xcb_get_selection_owner) getSelectionOwner = nullptr;
    decltype(&xcb_get_selection_owner_reply) getSelectionOwnerReply = nullptr;

    bool Open() {
        void* library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return false;
        }
        connect = reinterpret_cast<decltype(connect)>(dlsym(library, "xcb_connect"));
        hasError = reinterpret_cast<decltype(hasError)>(dlsym(library, "xcb_connection_has_error"));
        disconnect = reinterpret_cast<decltype(disconnect)>(dlsym(library, "xcb_disconnect"));
        internAtom = reinterpret_cast<decltype(internAtom)>(dlsym(library, "xcb_intern_atom"));
        internAtomReply =
            reinterpret_cast<decltype(internAtomReply)>(dlsym(library, "xcb_intern_atom_reply"));
        getSelectionOwner = reinterpret_cast<decltype(getSelectionOwner)>(
            dlsym(library, "xcb_get_selection_owner"));
        getSelectionOwnerReply = reinterpret_cast<decltype(getSelectionOwnerReply)>(
            dlsym(library, "xcb_get_selection_owner_reply"));
        return connect && hasError && disconnect && internAtom && internAtomReply &&
               getSelectionOwner && getSelectionOwnerReply;
    }
};

// Whether the X server has a system tray (an owner of _NET_SYSTEM_TRAY_Sn); nullopt when
// there is no X display to ask.
std::optional<bool> XTrayOwned() {
    Xcb xcb;
    if (Env("DISPLAY") == nullptr || !xcb.Open()) {
        return std::nullopt;
    }
    int screen = 0;
    xcb_connection_t* x = xcb.connect(nullptr, &screen);
    if (xcb.hasError(x) != 0) {
        xcb.disconnect(x);
        return std::nullopt;
    }
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom = xcb.internAtomReply(
        x, xcb.internAtom(x, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    bool owned = false;
    if (atom != nullptr) {
        xcb_get_selection_owner_reply_t* owner =
            xcb.getSelectionOwnerReply(x, xcb.getSelectionOwner(x, atom->atom), nullptr);
        owned = owner != nullptr && owner->owner != XCB_NONE;
        free(owner);
        free(atom);
    }
    xcb.disconnect(x);
    return owned;
}

// A private connection to the session bus named by DBUS_SESSION_BUS_ADDRESS (never one
// started on demand); null when there is none.
class SessionBus {
public:
    SessionBus() {
        const char* address = Env("DBUS_SESSION_BUS_ADDRESS");
        if (address == nullptr) {
            return;
        }
        DBusError error;
        dbus_error_init(&error);
        m_bus = dbus_connection_open_private(address, &error);
        if (m_bus != nullptr && !dbus_bus_register(m_bus, &error)) {
            dbus_connection_close(m_bus);
            dbus_connection_unref(m_bus);
            m_bus = nullptr;
        }
        dbus_error_free(&error);
    }
    ~SessionBus() {
        if (m_bus != nullptr) {
            dbus_connection_close(m_bus);
            dbus_connection_unref(m_bus);
        }
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool Connected() const { return m_bus != nullptr; }
    bool HasOwner(const char* name) const {
        DBusError error;
        dbus_error_init(&error);
        const bool owned = dbus_bus_name_has_owner(m_bus, name, &error);
        dbus_error_free(&error);
        return owned;
    }

private:
    DBusConnection* m_bus = nullptr;
};

// The folder of the program's single-instance lock, as the program chooses it.
std::string InstanceFolder() {
    if (const char* runtime = Env("XDG_RUNTIME_DIR")) {
        struct stat st {};
        if (lstat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
            (st.st_mode & 077) == 0) {
            return std::string(runtime) + "/zentrel-otp";
        }
    }
    return "/tmp/zentrel-otp-" + std::to_string(getuid());
}

// Whether a copy of the program holds this user's single-instance lock. The lock is only
// tried shared and let go at once: a program starting meanwhile still gets it.
bool ProgramRunning() {
    const std::string path = InstanceFolder() + "/ZentrelOTP64.lock";
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    close(fd);
    return held;
}

}  // namespace

void CheckDesktopSession(std::vector<DoctorCheck>& out) {
    const std::optional<bool> xTray = XTrayOwned();
    const SessionBus bus;
    if (!xTray && !bus.Connected()) {
        out.push_back({DoctorStatus::NotChecked, "desktop session",
                       "no X display and no session bus in this shell; run doctor in the "
                       "user's desktop session to check the tray and notifications",
                       ""});
    } else {
        const bool watcher = bus.Connected() && bus.HasOwner("org.kde.StatusNotifierWatcher");
        if (xTray.value_or(false) || watcher) {
            out.push_back({DoctorStatus::Ok, "tray",
                           watcher ? "a status-notifier watcher is on the session bus"
                                   : "the X tray selection has an owner",
                           ""});
        } else {
            out.push_back({DoctorStatus::Warning, "tray",
                           "no notification area: the program shows its first dialog at start",
                           "Turn on the desktop's tray (on GNOME, the AppIndicator extension)."});
        }
        if (!bus.Connected()) {
            out.push_back(
                {DoctorStatus::NotChecked, "notification service", "no session bus to ask", ""});
        } else if (bus.HasOwner("org.freedesktop.Notifications")) {
            out.push_back({DoctorStatus::Ok, "notification service",
                           "org.freedesktop.Notifications is on the session bus", ""});
        } else {
            out.push_back({DoctorStatus::Warning, "notification service",
                           "none on the session bus: the program draws its balloons itself",
                           "Install or start the desktop's notification daemon."});
        }
    }
    if (ProgramRunning()) {
        out.push_back({DoctorStatus::Ok, "running copy", "Zentrel OTP runs for this user", ""});
    } else {
        out.push_back({DoctorStatus::Warning, "running copy",
                       "Zentrel OTP does not run for this user",
                       "Start Zentrel OTP from the menu; it also starts at login."});
    }
}

}  // namespace zotp::cli
