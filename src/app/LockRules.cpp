/*
 * Picks the lock's outcome by testing the scene's conditions in a fixed order, where the first
 * match decides.
 */
#include "app/LockRules.h"

#include "shell/WindowMessages.h"

namespace zotp {

LockStep DecideLock(const LockScene& scene) {
    // Tested before keyOpen because a running registration may be about to open a key: answering
    // Nothing here would let that key escape the lock.
    if (scene.currentDialog == DLG_REG && scene.registering) {
        return LockStep::Wait;
    }
    if (!scene.keyOpen) {
        return LockStep::Nothing;
    }
    // Reached only with a key open, so a question or the set-PIN dialog without an open key gives
    // Nothing, not Wait.
    if (scene.questionOpen || scene.currentDialog == DLG_SETPIN) {
        return LockStep::Wait;
    }
    return LockStep::Now;
}

}  // namespace zotp
