/*
 * Picks "xcb" only when both display values are non-empty and the platform value is null or empty,
 * so a platform the user set always wins.
 */
#include "app/SessionPlatform.h"

namespace zotp {

namespace {

bool IsSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}

}  // namespace

std::optional<std::string> PreferredQtPlatform(const char* waylandDisplay, const char* qtPlatform,
                                               const char* xDisplay) {
    if (IsSet(waylandDisplay) && !IsSet(qtPlatform) && IsSet(xDisplay)) {
        return std::string("xcb");
    }
    return std::nullopt;
}

}  // namespace zotp
