/*
 * Runs each piece of work on a detached thread while an atomic counter tracks how many are
 * unfinished, and separately keeps at most one busy pop-up per owner widget.
 */
#include "net/BackgroundRequest.h"

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <map>
#include <system_error>
#include <thread>

#include "platform/BusyPopup.h"
#include "shell/ShellGlobals.h"

namespace zotp {

namespace {

std::atomic<int> g_inFlight{0};

// The pop-up of each owner dialog; user-interface thread only.
std::map<const QWidget*, QPointer<BusyPopup>>& BusyPopups() {
    static std::map<const QWidget*, QPointer<BusyPopup>> popups;
    return popups;
}

}  // namespace

bool BackgroundRequest::Start(std::function<void()> work) {
    // Counted before the thread exists: a quick worker could otherwise lower the counter first and
    // InFlight would briefly report -1. The catch block takes the count back.
    ++g_inFlight;
    try {
        std::thread([work = std::move(work)] {
            work();
            --g_inFlight;
        }).detach();
    } catch (const std::system_error&) {
        --g_inFlight;
        return false;
    }
    return true;
}

int BackgroundRequest::InFlight() {
    return g_inFlight.load();
}

void ShowBusyIndicator(QWidget* owner) {
    if (owner == nullptr) {
        return;
    }
    // Creates an empty entry for a new owner; the QPointer turns null if the pop-up is destroyed
    // elsewhere.
    QPointer<BusyPopup>& popup = BusyPopups()[owner];
    if (popup) {
        popup->close();
    }
    popup = BusyPopup::ShowOver(owner, QStringLiteral("Processing..."));
}

void CloseBusyIndicator(QWidget* owner) {
    auto& popups = BusyPopups();
    const auto it = popups.find(owner);
    if (it == popups.end()) {
        return;
    }
    if (it->second) {
        it->second->close();
    }
    popups.erase(it);
}

}  // namespace zotp
