// Windows that receive private messages and numbered timers, and the send/post functions that
// reach them by handle from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/WindowHandle.h"

namespace zotp {

// Command message delivered by menus (the tray menu): wParam is the command id, lParam 0.
inline constexpr unsigned kWmCommand = 0x0111;

// Base class of every window that receives private messages. Construct and destroy on the
// user-interface thread only. A QWidget that is also a MessageWindow lists QWidget first:
//   class MyDialog : public QWidget, public MessageWindow { ... };
class MessageWindow {
public:
    MessageWindow();
    virtual ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    // The handle naming this window while it lives.
    WindowHandle Handle() const { return m_handle; }

    // Handles a message on the user-interface thread; the result goes back to SendMessage.
    virtual intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam);
    // Called on the user-interface thread for each tick of timer `id`.
    virtual void OnTimer(unsigned id);

    // Starts (or restarts with the new period) timer `id`. False for a zero period.
    bool SetTimer(unsigned id, unsigned periodMs);
    // Stops timer `id`; false when it was not running.
    bool KillTimer(unsigned id);
    bool IsTimerRunning(unsigned id) const;

private:
    class Timers;
    WindowHandle m_handle;
    std::unique_ptr<Timers> m_timers;
};

// Runs the handler of `target` and returns its result. On the user-interface thread the handler
// is called directly; from another thread the call is queued to the user-interface thread and
// the caller waits for the result. Returns 0 when the window does not exist (or is destroyed
// before the call runs), when there is no application, and at once when the application is
// quitting (a waiting sender is released by MessageLoop::Quit).
intptr_t SendMessage(WindowHandle target, unsigned msg, uintptr_t wParam, intptr_t lParam);

// Queues the message for the user-interface thread and returns. False when the window does not
// exist or the application is quitting; a window destroyed before delivery never sees it.
bool PostMessage(WindowHandle target, unsigned msg, uintptr_t wParam, intptr_t lParam);

// True while `target` names a live window (any thread).
bool IsWindow(WindowHandle target);

// The live window `target` names, or nullptr. User-interface thread only.
MessageWindow* FindMessageWindow(WindowHandle target);

}  // namespace zotp
