/*
 * Converts update policies to their setting words and back, matching exactly: "Self" is refused.
 */
#include "deploy/UpdatePolicy.h"

namespace zotp {

bool ParseUpdatePolicy(const std::string& text, UpdatePolicy& policy) {
    if (text == "self") {
        policy = UpdatePolicy::Self;
    } else if (text == "package") {
        policy = UpdatePolicy::Package;
    } else if (text == "off") {
        policy = UpdatePolicy::Off;
    } else {
        // The caller's policy keeps its earlier value here.
        return false;
    }
    return true;
}

const char* UpdatePolicyName(UpdatePolicy policy) {
    switch (policy) {
        case UpdatePolicy::Self:
            return "self";
        case UpdatePolicy::Package:
            return "package";
        case UpdatePolicy::Off:
            return "off";
    }
    // Reached only by a value outside the enum, which is named as no updates.
    return "off";
}

}  // namespace zotp
