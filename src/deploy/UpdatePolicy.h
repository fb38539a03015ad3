// Who keeps the program current: the program itself, the system's package manager, or
// nobody (the administrator turned updates off).
#pragma once

#include <string>

namespace zotp {

enum class UpdatePolicy {
    Self,     // check, download, verify and run the signed installer
    Package,  // check and tell; the package manager installs
    Off,      // no version check at all
};

// "self", "package" or "off"; false for anything else.
bool ParseUpdatePolicy(const std::string& text, UpdatePolicy& policy);
const char* UpdatePolicyName(UpdatePolicy policy);

}  // namespace zotp
