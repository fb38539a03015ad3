// Keeps the typed PIN, the password and the open token key out of core dumps and away
// from debuggers of the same user, as password managers do.
#pragma once

namespace zotp {

// Sets the core-file limit to zero (soft and hard) and marks the process not dumpable,
// which also refuses ptrace attaches by other processes of the same user. Called first
// thing in main. True when both took effect.
bool HardenProcess();

}  // namespace zotp
