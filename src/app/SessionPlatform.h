// Which Qt platform the tray program asks for. Dialogs appear at a remembered screen
// position, which a Wayland session does not let a client choose; XWayland does.
#pragma once

#include <optional>
#include <string>

namespace zotp {

// "xcb" when a Wayland session also offers an X display and the user chose no platform
// (QT_QPA_PLATFORM unset or empty); nothing otherwise. Null pointers are unset variables.
std::optional<std::string> PreferredQtPlatform(const char* waylandDisplay, const char* qtPlatform,
                                               const char* xDisplay);

}  // namespace zotp
