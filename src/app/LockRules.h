// What a lock of the deployment's policy does at the moment it comes.
#pragma once

namespace zotp {

enum class LockStep {
    Nothing,  // no key is open: nothing to wipe
    Now,      // wipe the key now
    Wait,     // try again shortly: a registration or a question is in the way
};

// The state a lock meets. `currentDialog` is the dialog index last shown.
struct LockScene {
    bool keyOpen = false;
    int currentDialog = 0;
    bool registering = false;   // the registration dialog's request is running
    bool questionOpen = false;  // a message box of the program waits for an answer
};

// A registration is never cut short: the key it has just opened is sealed only once the PIN
// is set, so the lock waits while the registration's request runs and while the set-PIN
// dialog is current. An open question waits for its answer, which may change the dialog.
LockStep DecideLock(const LockScene& scene);

}  // namespace zotp
