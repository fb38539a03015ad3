// The deployment's lock policy: when the open token key is wiped before the program ends.
// Its text is `never`, or any of `screen-lock`, `suspend`, `idle:MINUTES`, joined by commas.
#pragma once

#include <string>
#include <vector>

namespace zotp {

struct LockPolicy {
    bool screenLock = false;  // the session's lock, and the desktop's screensaver
    bool suspend = false;     // the system goes to sleep
    int idleMinutes = 0;      // no use of the windows and no copy for so long; 0: never
    bool operator==(const LockPolicy&) const = default;

    bool LocksAtAll() const { return screenLock || suspend || idleMinutes > 0; }
};

inline constexpr int kMaxIdleMinutes = 24 * 60;

// Reads a policy text. Words are separated by commas (spaces around them do not count) and
// case does not matter; `never` adds nothing. A word that cannot be read (a typo, an idle time
// that is not a whole number of minutes from 1 to a day) is skipped and named in `unread`, so
// what could be read still applies.
LockPolicy ParseLockPolicy(const std::string& text, std::vector<std::string>* unread = nullptr);

}  // namespace zotp
