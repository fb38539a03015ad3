#include "platform/MessageLoop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <atomic>

#include "platform/MessageLoopState.h"

namespace zotp {

namespace {

std::atomic<bool> g_quitting{false};

void SetQuitting(bool quitting) {
    {
        std::lock_guard lock(detail::LoopMutex());
        g_quitting = quitting;
    }
    detail::LoopWakeup().notify_all();
}

}  // namespace

namespace detail {

// Never destroyed: a worker may still send while the process exits.
std::mutex& LoopMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::condition_variable& LoopWakeup() {
    static auto* wakeup = new std::condition_variable;
    return *wakeup;
}

bool QuittingUnlocked() {
    return g_quitting;
}

void WatchApplication() {
    static QPointer<QCoreApplication> watched;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || watched == app) {
        return;
    }
    watched = app;
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] { SetQuitting(true); });
    QObject::connect(app, &QObject::destroyed, [] { SetQuitting(true); });
}

}  // namespace detail

int MessageLoop::Run() {
    ClearQuitting();
    detail::WatchApplication();
    return QCoreApplication::exec();
}

void MessageLoop::Quit(int code) {
    SetQuitting(true);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    // exit() rather than quit(): the end is not offered to the windows for a veto. It acts on
    // the loop of the user-interface thread, so a worker's request is carried there.
    if (QThread::currentThread() == app->thread()) {
        QCoreApplication::exit(code);
    } else {
        QMetaObject::invokeMethod(
            app, [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    }
}

bool MessageLoop::IsQuitting() {
    return g_quitting;
}

void MessageLoop::ClearQuitting() {
    SetQuitting(false);
}

}  // namespace zotp
