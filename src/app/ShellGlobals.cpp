/*
 * Holds the state that dialog switching shares and turns requests into messages for the main
 * window. A title colour or language change is passed on to DialogBase, and a single replaceable
 * listener hears of the language change.
 */
#include "shell/ShellGlobals.h"

#include <QString>
#include <utility>

#include "i18n/Language.h"
#include "platform/DialogBase.h"
#include "platform/MessageWindow.h"

namespace zotp {

int g_iNextDlg = DLG_NONE;
int g_iCurDlg = DLG_NONE;
WindowHandle g_hMainWnd;
bool isForce = false;
bool g_bNeedUpgrade = false;
bool g_bMsgBoxShown = false;
bool g_bLanguageChanged = false;
std::uint32_t g_clrTitleText = kTitleActive;

void SetTitleTextColor(std::uint32_t colorRef) {
    g_clrTitleText = colorRef;
    DialogBase::SetCaptionColor(DialogBase::ColorFromRef(colorRef));
}

std::intptr_t SendMainMessage(std::uintptr_t wParam, int code) {
    return SendMessage(g_hMainWnd, WM_MAIN_MESSAGE, wParam, code);
}

// The index is stored before the message goes out, so whoever handles the message can already read
// the target from the global.
void RequestNextDialog(int index, std::uintptr_t wParam) {
    g_iNextDlg = index;
    SendMainMessage(wParam, iMESSAGE_SHOW_NEXTDLG);
}

namespace {

std::function<void()>& LanguageChangeListener() {
    static std::function<void()> listener;
    return listener;
}

}  // namespace

void NotifyLanguageChanged() {
    // The new caption is set first, so the listener runs with it already in place.
    DialogBase::SetCaptionTitle(QString::fromStdU16String(g_Language.m_strTitle));
    if (LanguageChangeListener()) {
        LanguageChangeListener()();
    }
}

void SetLanguageChangeListener(std::function<void()> listener) {
    LanguageChangeListener() = std::move(listener);
}

}  // namespace zotp
