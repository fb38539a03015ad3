// The application's one event loop and its orderly end.
#pragma once

namespace zotp {

class MessageLoop {
public:
    // Runs the application's event loop until Quit; returns the exit code. Clears an earlier
    // quitting state first.
    static int Run();
    // Ends the event loop with `code`. From this moment SendMessage returns 0 at once and every
    // worker waiting in SendMessage is released with 0, so no worker can hang the exit. May be
    // called from any thread.
    static void Quit(int code = 0);
    static bool IsQuitting();
    // Leaves the quitting state without running the loop (tests that quit more than once).
    static void ClearQuitting();
};

}  // namespace zotp
