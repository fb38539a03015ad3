/*
 * Shows a window of three tabs, of which two hold real pages and the third is refused when chosen
 * and turned into a log-out. It also runs a device check on a worker: WM_DEVICE_CHECK with one
 * code starts it, and the worker reports back through the same message with two other codes, so
 * the worker itself touches no widget. The worker gets its inputs as copies and knows the window
 * by its handle alone. m_tabSel follows the filter of tab changes and decides where the focus goes
 * after the window was moved.
 */
#include "pages/COtpMainDlg.h"

#include <QKeyEvent>
#include <QPushButton>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "clock/Clock.h"
#include "i18n/Language.h"
#include "net/BackgroundRequest.h"
#include "net/HttpUtil.h"
#include "otp/COtpShowDlg.h"
#include "otp/ClockTrust.h"
#include "pages/COtpInfoDlg.h"
#include "platform/Pictures.h"
#include "platform/ProgressBar.h"
#include "platform/TabWindow.h"
#include "shell/DialogControls.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"
#include "storage/ParamEx.h"
#include "trace/TraceLog.h"

namespace zotp {

namespace {

constexpr int kTabImagePixels = 16;

// `format` must hold exactly one conversion for an int. snprintf cuts a longer text to 63
// characters and still ends it with a null, so the conversion to a string stays within the buffer.
std::string NumberTrace(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The server's value must equal the local one byte for byte: no trimming, no case change.
bool SameKeyCheck(const std::string& server, const std::string& local) {
    return server == local;
}

}  // namespace

COtpMainDlg::Services COtpMainDlg::Services::Program() {
    Services services;
    // The client is looked up when the check runs, which is on the worker, and not when the
    // services are put together.
    services.deviceCheck = [](std::string& serverKeyCheck, std::string& serverDate) {
        return GetHttpUtil().GetDeviceID(serverKeyCheck, &serverDate);
    };
    services.otpPage = COtpShowDlg::Services::Program();
    services.infoPage = COtpInfoDlg::Services::Program();
    return services;
}

COtpMainDlg::COtpMainDlg(Services services, QWidget* parent)
    : DialogBase(parent, Kind::TopLevel), m_services(std::move(services)) {
    setObjectName("OtpMainDlg");
    Pictures::Init();
    // BuildTabs applies this font and measures the client area, so the font and the size have to
    // be set before it is called.
    m_tabFont = MakeDialogFont(font(), 2);
    SetClientSizeDlu(275, 153);
    SetBackgroundPicture(Pictures::Render(Pictures::kBackground), BackgroundMode::Tile);
    BuildTabs();
    PlaceDialog(this);
}

COtpMainDlg::~COtpMainDlg() = default;

// The tab window and the two pages are created once and kept in the members. The order of the
// AddTab calls has to match kOtpTab, kInfoTab and kLogoutTab, because ReloadTexts and
// OnChangingActiveTab address the tabs by those numbers.
void COtpMainDlg::BuildTabs() {
    g_Language.LoadMainTabTexts();
    if (m_tabWindow == nullptr) {
        m_tabWindow = new TabWindow(Client());
        m_tabWindow->setObjectName("MainTabs");
        m_tabWindow->setGeometry(DluRect(0, 0, 275, 153));
        m_tabWindow->SetChangeFilter([this](int index) { return OnChangingActiveTab(index); });
    }
    if (m_pOtpPage == nullptr) {
        m_pOtpPage = new COtpShowDlg(m_services.otpPage, m_tabWindow);
    }
    if (m_pInfoPage == nullptr) {
        m_pInfoPage = new COtpInfoDlg(m_services.infoPage, m_tabWindow);
    }
    // The strip is emptied first so that the pages added below get the indexes 0, 1 and 2.
    m_tabWindow->RemoveAllTabs();
    m_logoutPage = new QPushButton(m_tabWindow);
    m_logoutPage->setObjectName("LogoutPage");
    m_clientWidth = Client()->width();

    const MainTabTexts& texts = g_Language.m_mainTab;
    const QSize imageSize(kTabImagePixels, kTabImagePixels);
    m_tabWindow->SetIconSize(imageSize);
    m_tabWindow->AddTab(m_pOtpPage, ToQString(texts.tab_otp),
                        QIcon(Pictures::Render(Pictures::kTabOtp, imageSize)));
    m_tabWindow->AddTab(m_pInfoPage, ToQString(texts.tab_info),
                        QIcon(Pictures::Render(Pictures::kTabInfo, imageSize)));
    m_tabWindow->AddTab(m_logoutPage, ToQString(texts.tab_loginOut),
                        QIcon(Pictures::Render(Pictures::kTabLogout, imageSize)));
    // m_tabSel starts at 0, which is kOtpTab, so it agrees with this choice whether or not the
    // filter runs for it.
    m_tabWindow->SetActiveTab(kOtpTab);
    m_tabWindow->SetTabFont(m_tabFont);
    // The integer division rounds down, so three tabs of full width fit: a client width of 800
    // gives 266 each, 798 together.
    m_tabWindow->SetMaxTabWidth(m_clientWidth / 3);
    m_tabWindow->update();
}

// Relabels the tabs in place instead of building them again, so the active tab stays as it is. The
// texts have to be loaded first, since the labels are read from g_Language.
void COtpMainDlg::ReloadTexts() {
    g_Language.LoadMainTabTexts();
    if (m_pOtpPage != nullptr) {
        m_pOtpPage->ApplyCopyButtonLook();
    }
    if (m_pInfoPage != nullptr) {
        m_pInfoPage->ReloadTexts();
    }
    const MainTabTexts& texts = g_Language.m_mainTab;
    m_tabWindow->SetTabLabel(kOtpTab, ToQString(texts.tab_otp));
    m_tabWindow->SetTabLabel(kInfoTab, ToQString(texts.tab_info));
    m_tabWindow->SetTabLabel(kLogoutTab, ToQString(texts.tab_loginOut));
    m_tabWindow->update();
}

void COtpMainDlg::StartOtpPage() {
    m_pInfoPage->RefreshValues();
    TraceLog("OtpStart");
    m_pOtpPage->ClearStatus();
    // Straight to the code of the key just opened: no digits run from what was shown before.
    m_pOtpPage->ShowCurrentCode();
    // The timer starts over only after the code is on display, so its first tick finds a page that
    // is already filled.
    m_pOtpPage->RestartTimer();
}

void COtpMainDlg::StopOtpTimer() {
    m_pOtpPage->StopTimer();
}

// Index 1 sets m_tabSel to 1 and lets the change happen. Index 2 puts m_tabSel back to 0, wipes
// the open key, asks for the unlock dialog and refuses the change, so m_tabSel is never left at
// kLogoutTab.
bool COtpMainDlg::OnChangingActiveTab(int index) {
    TraceLog(NumberTrace("BCGM_CHANGING_ACTIVE_TAB: %d", index));
    m_tabSel = index;
    if (index != kLogoutTab) {
        return true;
    }
    m_tabSel = kOtpTab;
    // Logging out locks the token: the next code needs the PIN again.
    CurrentCredential.WipeOpenKey();
    // Asked for after the wipe, so the unlock dialog does not come up while the old key is still
    // open.
    RequestNextDialog(DLG_LOGIN);
    return false;
}

void COtpMainDlg::OnCaptionReleased(QPoint /*topLeft*/) {
    SaveDialogPosition(this, g_iCurDlg);
    TraceLog(NumberTrace("tabSel == %d", m_tabSel));
    if (m_tabSel == kOtpTab) {
        m_pOtpPage->Progress()->setFocus();
    }
}

bool COtpMainDlg::PreviewKey(QKeyEvent* event) {
    // Ctrl+C inside the OTP page was taken by the page; elsewhere it does nothing.
    if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) {
        // True counts the key as handled, so the base class does not see it. The modifier is
        // tested as a bit, which means Ctrl+Shift+C ends here too.
        return true;
    }
    return DialogBase::PreviewKey(event);
}

// Runs the check and takes in what its worker found. A WM_DEVICE_CHECK with another code is
// ignored and answered with 0; other messages go to the base class.
intptr_t COtpMainDlg::OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    if (msg != WM_DEVICE_CHECK) {
        return DialogBase::OnMessage(msg, wParam, lParam);
    }
    if (lParam == iMESSAGE_CHECK_DEVICE) {
        StartDeviceCheck();
    } else if (lParam == iMESSAGE_DEVICE_MISMATCH) {
        OnDeviceMismatch();
    } else if (lParam == iMESSAGE_CLOCK_OFF) {
        m_pOtpPage->ShowClockWarning(static_cast<std::int64_t>(wParam));
    }
    return 0;
}

void COtpMainDlg::StartDeviceCheck() {
    const DeviceCheckOperation operation = m_services.deviceCheck;
    // What an earlier unlock found about the clock is measured again now.
    m_pOtpPage->ForgetClockWarning();
    // The local value is read here, on the user-interface thread that owns the credential.
    const std::string localKeyCheck = CurrentCredential.keyCheck;
    const WindowHandle window = Handle();
    // The closure holds the handle, the operation and the local value by copy and not `this`, so
    // the worker does not depend on the members of the window.
    BackgroundRequest::Start([window, operation, localKeyCheck] {
        std::string serverKeyCheck;
        std::string serverDate;
        const std::u16string result = operation(serverKeyCheck, serverDate);
        // Without "OK" the two out-values are not looked at. A failed request is only traced, so
        // being offline is not mistaken for a mismatch.
        if (result != u"OK") {
            TraceLog(u"GetDeviceIDThread =" + result);
            return;
        }
        // Done before the comparison, so a clock that is too far off is reported whether or not
        // the key check values agree.
        CheckClock(window, serverDate);
        TraceLog("otpmac =" + localKeyCheck);
        // A difference in case is enough to fail: "ab12" against "AB12" leads to the mismatch
        // message and the question in OnDeviceMismatch.
        if (SameKeyCheck(serverKeyCheck, localKeyCheck)) {
            TraceLog(u"otpmac \u9a8c\u8bc1\u6210\u529f");
            return;
        }
        TraceLog(u"otpmac \u9a8c\u8bc1\u5931\u8d25");
        SendMessage(window, WM_DEVICE_CHECK, 0, iMESSAGE_DEVICE_MISMATCH);
    });
}

void COtpMainDlg::CheckClock(WindowHandle window, const std::string& serverDate) {
    // Read as the answer arrives; a missing or unreadable date says nothing.
    const std::optional<std::int64_t> offset =
        ClockOffsetFromDate(serverDate, GetClock().UtcSeconds());
    if (!offset || !IsClockTooFarOff(*offset)) {
        return;
    }
    TraceLog("clock offset from the server: " + std::to_string(*offset) + " s");
    // The signed offset travels in an unsigned parameter and OnMessage casts it back. With a
    // 64-bit uintptr_t, -120 is carried as 2^64 - 120 and arrives as -120 again.
    SendMessage(window, WM_DEVICE_CHECK, static_cast<uintptr_t>(*offset), iMESSAGE_CLOCK_OFF);
}

// Only the first button gives up the registration; with another answer the configuration stays and
// no dialog is requested. The file is removed before the registration dialog is asked for.
void COtpMainDlg::OnDeviceMismatch() {
    const int answer = ShowMsgBox(GetLanguageText("alert_reReg1"), true, false, this);
    if (answer == kMsgBoxFirstButton) {
        RemoveConfigFile();  // a failed deletion is not reported
        RequestNextDialog(DLG_REG);
    }
    g_bMsgBoxShown = false;
}

}  // namespace zotp
