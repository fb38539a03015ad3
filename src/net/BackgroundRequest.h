// Server requests off the user-interface thread: each request runs on a worker thread of
// its own that nobody joins. While it runs, the dialog shows the busy indicator
// (ShowBusyIndicator, shell/ShellGlobals.h) and keeps its inputs disabled. The worker never
// touches widgets: it reports with SendMessage, so each handler runs on the user-interface
// thread while the worker waits, in the order sent. At Quit, SendMessage returns 0 at once,
// so a worker still in flight ends on its own without reaching a window.
#pragma once

#include <functional>

namespace zotp {

class BackgroundRequest {
public:
    // Starts `work` on a new detached thread. False when no thread could be started (the
    // caller then re-enables its inputs itself).
    static bool Start(std::function<void()> work);
    // Workers started and not yet ended.
    static int InFlight();
};

}  // namespace zotp
