/*
 * Registers windows under numeric handles and carries messages to them by handle from any thread.
 * A send on the user-interface thread calls the handler directly; from a worker it is queued to
 * the application object, and the worker sleeps until the result arrives or the application quits.
 * The registry and the pending calls share LoopMutex, which is released before a handler runs, so
 * a handler may itself send, post or create windows.
 */
#include "platform/MessageWindow.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/MessageLoop.h"
#include "platform/MessageLoopState.h"

namespace zotp {

namespace {

// Never destroyed: a worker may still look a window up while the process exits.
std::unordered_map<std::uint64_t, MessageWindow*>& Registry() {
    static auto* windows = new std::unordered_map<std::uint64_t, MessageWindow*>;
    return *windows;
}

// Handles start at 1 and only count up, so the handle of a destroyed window finds nothing rather
// than a newer window.
std::atomic<std::uint64_t> g_nextHandle{1};

// One sent message crossing from a worker to the user-interface thread.
struct PendingCall {
    // All four fields are read and written under LoopMutex. The first of started and abandoned to
    // be set decides whether the handler runs.
    bool started = false;
    bool done = false;
    bool abandoned = false;
    intptr_t result = 0;
};

bool OnUiThread(QCoreApplication* app) {
    return QThread::currentThread() == app->thread();
}

}  // namespace

class MessageWindow::Timers : public QObject {
public:
    explicit Timers(MessageWindow* owner) : m_owner(owner) {}

    bool Set(unsigned id, unsigned periodMs) {
        // For a new id the lookup creates a null slot, and the reference stores the new timer in
        // it. A known id keeps its timer, and start() restarts it with the new period.
        QTimer*& timer = m_timers[id];
        if (timer == nullptr) {
            timer = new QTimer(this);
            QObject::connect(timer, &QTimer::timeout, this, [this, id] { m_owner->OnTimer(id); });
        }
        timer->start(static_cast<int>(periodMs));
        return true;
    }

    bool Kill(unsigned id) {
        auto it = m_timers.find(id);
        if (it == m_timers.end()) {
            return false;
        }
        it->second->stop();
        // The tick that asked for the stop may still be running on this timer.
        it->second->deleteLater();
        // Erased at once, although the timer object lives a little longer: IsRunning turns false
        // now, and a later Set of the same id builds a fresh timer.
        m_timers.erase(it);
        return true;
    }

    bool IsRunning(unsigned id) const { return m_timers.count(id) != 0; }

private:
    MessageWindow* m_owner;
    std::map<unsigned, QTimer*> m_timers;
};

MessageWindow::MessageWindow()
    : m_handle{g_nextHandle.fetch_add(1)}, m_timers(std::make_unique<Timers>(this)) {
    // Also done here so that quitting is noticed when the event loop was not started through
    // MessageLoop::Run.
    detail::WatchApplication();
    std::lock_guard lock(detail::LoopMutex());
    Registry()[m_handle.value] = this;
}

MessageWindow::~MessageWindow() {
    std::lock_guard lock(detail::LoopMutex());
    Registry().erase(m_handle.value);
}

intptr_t MessageWindow::OnMessage(unsigned, uintptr_t, intptr_t) {
    return 0;
}

void MessageWindow::OnTimer(unsigned) {}

bool MessageWindow::SetTimer(unsigned id, unsigned periodMs) {
    return periodMs != 0 && m_timers->Set(id, periodMs);
}

bool MessageWindow::KillTimer(unsigned id) {
    return m_timers->Kill(id);
}

bool MessageWindow::IsTimerRunning(unsigned id) const {
    return m_timers->IsRunning(id);
}

MessageWindow* FindMessageWindow(WindowHandle target) {
    // The lock covers the lookup only. The returned pointer stays usable because windows are
    // destroyed on the same thread that uses it.
    std::lock_guard lock(detail::LoopMutex());
    auto it = Registry().find(target.value);
    return it == Registry().end() ? nullptr : it->second;
}

bool IsWindow(WindowHandle target) {
    return FindMessageWindow(target) != nullptr;
}

intptr_t SendMessage(WindowHandle target, unsigned msg, uintptr_t wParam, intptr_t lParam) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || MessageLoop::IsQuitting()) {
        return 0;
    }
    if (OnUiThread(app)) {
        MessageWindow* window = FindMessageWindow(target);
        return window != nullptr ? window->OnMessage(msg, wParam, lParam) : 0;
    }
    if (!IsWindow(target)) {
        return 0;
    }
    // Shared ownership, because at quit the sender can return before the queued call has run, and
    // that call still reads the flags.
    auto call = std::make_shared<PendingCall>();
    QMetaObject::invokeMethod(
        app,
        [call, target, msg, wParam, lParam] {
            {
                std::lock_guard lock(detail::LoopMutex());
                if (call->abandoned) {
                    return;
                }
                call->started = true;
            }
            // Looked up again, since the window may have been destroyed while the call was queued.
            // LoopMutex must be free here: FindMessageWindow takes it, and it is not recursive.
            MessageWindow* window = FindMessageWindow(target);
            const intptr_t result = window != nullptr ? window->OnMessage(msg, wParam, lParam) : 0;
            {
                std::lock_guard lock(detail::LoopMutex());
                call->result = result;
                call->done = true;
            }
            detail::LoopWakeup().notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(detail::LoopMutex());
    // A handler that has started is let finish: the sender's arguments may live on its stack.
    detail::LoopWakeup().wait(
        lock, [&] { return call->done || (detail::QuittingUnlocked() && !call->started); });
    if (!call->done) {
        // Set while the lock is still held, so a call delivered later sees it and returns without
        // using arguments that may be gone.
        call->abandoned = true;
        return 0;
    }
    return call->result;
}

bool PostMessage(WindowHandle target, unsigned msg, uintptr_t wParam, intptr_t lParam) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || MessageLoop::IsQuitting() || !IsWindow(target)) {
        return false;
    }
    QMetaObject::invokeMethod(
        app,
        [target, msg, wParam, lParam] {
            if (MessageWindow* window = FindMessageWindow(target)) {
                window->OnMessage(msg, wParam, lParam);
            }
        },
        Qt::QueuedConnection);
    // True means queued, not handled: the window can still be destroyed before delivery.
    return true;
}

}  // namespace zotp
