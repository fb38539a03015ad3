// What the hidden main window needs of each dialog it owns: the window itself and the few
// operations the sequencing calls. Each dialog class fills one record when the dialogs are
// created; a dialog that this build does not have stays an empty record, and the main
// window then shows nothing in its place.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <utility>

#include "platform/DialogBase.h"
#include "shell/WindowMessages.h"

namespace zotp {

// A dialog is made the first time the shell shows it, sends it a message or asks for it: a
// start to the tray builds no window, lays out no text and renders no picture, and a dialog
// the user never opens costs nothing. Once made it stays, shown and hidden like the others.
// Copies share the one dialog, so an operation can hold on to it.
class DialogSlot {
public:
    using Maker = std::function<std::unique_ptr<DialogBase>()>;

    DialogSlot() = default;
    explicit DialogSlot(Maker make) : m_state(std::make_shared<State>()) {
        m_state->make = std::move(make);
    }
    // A dialog made already.
    template <class Dialog>
    DialogSlot& operator=(std::unique_ptr<Dialog> window) {
        m_state = std::make_shared<State>();
        m_state->window = std::move(window);
        return *this;
    }

    // The dialog, made now if it was not yet; nullptr for a dialog this build does not have.
    DialogBase* get() const {
        if (m_state == nullptr) {
            return nullptr;
        }
        if (m_state->window == nullptr && m_state->make) {
            m_state->window = std::exchange(m_state->make, nullptr)();
        }
        return m_state->window.get();
    }
    DialogBase* operator->() const { return get(); }
    // Whether this build has the dialog, made or not.
    explicit operator bool() const {
        return m_state != nullptr && (m_state->window != nullptr || m_state->make);
    }
    // The dialog if it was made; never makes it.
    DialogBase* Made() const { return m_state != nullptr ? m_state->window.get() : nullptr; }

private:
    struct State {
        std::unique_ptr<DialogBase> window;
        Maker make;
    };
    std::shared_ptr<State> m_state;
};

struct ShellDialog {
    DialogSlot window;
    std::function<void()> reloadTexts;   // the dialog's language texts
    std::function<void()> clear;         // empties its input fields
    std::function<void()> startPage;     // main tabbed window: StartOtpPage
    std::function<void()> stopPage;      // main tabbed window: stop the OTP page's timer
    std::function<void()> focusFirst;    // language dialog: focus its picture control
    std::function<void()> startCaptcha;  // registration: fetch a captcha after 2000 ms
    std::function<bool()> copyCode;      // main tabbed window: copy the current code
    std::function<bool()> busy;          // registration: its request is running

    bool Exists() const { return static_cast<bool>(window); }
    bool IsMade() const { return window.Made() != nullptr; }
    bool IsVisible() const { return IsMade() && window.Made()->isVisible(); }
    WindowHandle Handle() const { return window ? window->Handle() : WindowHandle{}; }
};

// The upgrade dialog has no index; it is shown over the others from the tray.
struct UpgradeDialog {
    ShellDialog dialog;
    std::function<void()> focusAnimation;  // focus the animation control
    std::function<void()> prepareCheck;    // progress control ready and disabled, animation on
    std::function<void()> startCheck;      // the upgrade-check worker
    std::function<bool()> checkRunning;    // a check has not answered yet
};

struct ShellDialogSet {
    std::array<ShellDialog, DLG_TRAYCONFIG + 1> byIndex;  // by DialogIndex; 0 stays empty
    UpgradeDialog upgrade;

    ShellDialog& operator[](int index) { return byIndex.at(static_cast<std::size_t>(index)); }
};

// Builds the records of the program's dialogs; each dialog runs its own initialisation when it
// is made.
using DialogFactory = std::function<ShellDialogSet()>;

}  // namespace zotp
