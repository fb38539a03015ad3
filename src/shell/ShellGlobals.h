// Process-wide shell state and the shell services every dialog uses: the message box,
// the shared dialog position, the busy indicator and the request for the next dialog.
// Everything here belongs to the user-interface thread; a worker reaches it only through
// a synchronous message (SendMessage), which runs the handler there while the worker waits.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/WindowHandle.h"
#include "shell/PositionRules.h"
#include "shell/WindowMessages.h"

class QWidget;
class QFont;

namespace zotp {

// Index of the dialog the next iMESSAGE_SHOW_NEXTDLG shows; written just before the send.
extern int g_iNextDlg;
// Index of the dialog shown last (a DialogIndex).
extern int g_iCurDlg;
// The hidden main window: the receiver of every WM_MAIN_MESSAGE.
extern WindowHandle g_hMainWnd;
// After a second start: every dialog placed is also made top-most, until a tray open.
extern bool isForce;
// The version check found a newer version.
extern bool g_bNeedUpgrade;
// A ShowMsgBox box is open. ShowMsgBox sets it; the caller clears it after the answer.
extern bool g_bMsgBoxShown;
// The language was changed; dialog texts are reloaded at the next ShowDialog.
extern bool g_bLanguageChanged;
// Caption text colour of all dialogs, as a Windows colour reference 0x00BBGGRR:
// kTitleActive while the program is active, kTitleInactive while it is not.
extern std::uint32_t g_clrTitleText;

inline constexpr std::uint32_t kTitleActive = 0xFFFFFF;
inline constexpr std::uint32_t kTitleInactive = 0x908070;  // red 112, green 128, blue 144

// Sets g_clrTitleText and repaints the caption of every dialog in that colour.
void SetTitleTextColor(std::uint32_t colorRef);

// Object name the unlock dialog gives its PIN field; PlaceLoginDialog focuses that child.
inline constexpr const char* kLoginPinFieldName = "LoginPinEdit";

// The program's only message box. Plain form: caption "Tips", stop icon, button "OK".
// Question form: caption msg_Caption, question icon, first button msg_btnYes, second
// (default) msg_btnNo. Returns kMsgBoxFirstButton (401), kMsgBoxSecondButton (402), or
// another value when the box was closed otherwise. Sets g_bMsgBoxShown and leaves it set.
// The box belongs to `owner`, the dialog it asks about (none at start-up).
int ShowMsgBox(const std::u16string& text, bool withSecondButton, bool plain,
               QWidget* owner = nullptr);

// Puts a dialog's top-left corner at the shared remembered position (centring it and
// remembering that point when none is usable); makes it top-most while isForce is set.
void PlaceDialog(QWidget* dialog);
// PlaceDialog for the unlock dialog, then the focus goes to its PIN field.
void PlaceLoginDialog(QWidget* loginDialog);
// The primary screen as the position rules see it.
ScreenInfo CurrentScreenInfo();
// Test seam: a screen of the given size stands for the real one (nothing: the real one).
void SetScreenInfoForTesting(const std::optional<ScreenInfo>& screen);
// Remembers a dialog's new top-left corner after its caption was released and asks the
// main window to move every dialog there (code 201, wParam = the sender's dialog index).
void SaveDialogPosition(QWidget* dialog, int senderIndex);

// The "Processing..." pop-up centred over its owner; closing when none is shown does nothing.
// Call both on the user-interface thread (a worker sends its dialog a message to close it).
void ShowBusyIndicator(QWidget* owner);
void CloseBusyIndicator(QWidget* owner);

// Sends WM_MAIN_MESSAGE to the hidden main window synchronously and returns its result.
std::intptr_t SendMainMessage(std::uintptr_t wParam, int code);
// Asks for the next dialog: g_iNextDlg = index, then WM_MAIN_MESSAGE code 202 with wParam
// (iMESSAGE_CHECK_DEVICE after a correct PIN, otherwise 1).
void RequestNextDialog(int index, std::uintptr_t wParam = 1);

// The language dialog switched the language: the shared caption title follows at once, and so
// does what the listener (the main window) shows outside the dialogs, such as the tray tool tip.
void NotifyLanguageChanged();
void SetLanguageChangeListener(std::function<void()> listener);

// A dialog font built from a base font and the user's font settings ("FontWeight",
// "FontHeight", "FontName"); `adjustment` is taken off the base height only when no
// "FontHeight" is stored (tab font 2, information page 3, unlock dialog 1, OTP page 0).
QFont MakeDialogFont(const QFont& base, int adjustment);

}  // namespace zotp
