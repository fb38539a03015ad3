// What the hidden main window needs of each dialog it owns: the window itself and the few
// operations the sequencing calls. Each dialog class fills one record when the dialogs are
// created; a dialog that this build does not have stays an empty record, and the main
// window then shows nothing in its place.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "app/WindowMessages.h"
#include "platform/DialogBase.h"

namespace zotp {

struct ShellDialog {
    std::unique_ptr<DialogBase> window;
    std::function<void()> reloadTexts;   // the dialog's language texts
    std::function<void()> clear;         // empties its input fields
    std::function<void()> startPage;     // main tabbed window: StartOtpPage
    std::function<void()> stopPage;      // main tabbed window: stop the OTP page's timer
    std::function<void()> focusFirst;    // language dialog: focus its picture control
    std::function<void()> startCaptcha;  // registration: fetch a captcha after 2000 ms

    bool Exists() const { return window != nullptr; }
    bool IsVisible() const { return window != nullptr && window->isVisible(); }
    WindowHandle Handle() const { return window ? window->Handle() : WindowHandle{}; }
};

// The upgrade dialog has no index; it is shown over the others from the tray.
struct UpgradeDialog {
    ShellDialog dialog;
    std::function<void()> focusAnimation;  // focus the animation control
    std::function<void()> prepareCheck;    // progress control ready and disabled, animation on
    std::function<void()> startCheck;      // the upgrade-check worker
};

struct ShellDialogSet {
    std::array<ShellDialog, DLG_TRAYCONFIG + 1> byIndex;  // by DialogIndex; 0 stays empty
    UpgradeDialog upgrade;

    ShellDialog& operator[](int index) { return byIndex.at(static_cast<std::size_t>(index)); }
};

// Builds the program's dialogs (each with its own initialisation run) in creation order.
using DialogFactory = std::function<ShellDialogSet()>;

}  // namespace zotp
