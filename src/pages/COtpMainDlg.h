// The main tabbed window: the OTP page, the account information page and a log-out tab
// that is never really selected (choosing it shows the unlock dialog). It also runs the
// device check after an unlock, which also compares this PC's clock with the server's.
#pragma once

#include <QFont>
#include <functional>
#include <string>

#include "otp/COtpShowDlg.h"
#include "pages/COtpInfoDlg.h"
#include "platform/DialogBase.h"

class QPushButton;

namespace zotp {

class TabWindow;

class COtpMainDlg : public DialogBase {
    Q_OBJECT
public:
    enum { IDD = 154 };
    static constexpr int kOtpTab = 0;
    static constexpr int kInfoTab = 1;
    static constexpr int kLogoutTab = 2;

    // The request of the device check, made on a worker: the server's key check value for
    // this device and the Date header of its answer (against which this PC's clock is
    // checked; empty: not checked) go to the out-arguments; returns the result text ("OK"
    // on success).
    using DeviceCheckOperation =
        std::function<std::u16string(std::string& serverKeyCheck, std::string& serverDate)>;

    // What the window and its pages work with besides their widgets.
    struct Services {
        DeviceCheckOperation deviceCheck;
        COtpShowDlg::Services otpPage;
        COtpInfoDlg::Services infoPage;

        // The program's own: GetDeviceID of the process-wide client, and the pages' own.
        static Services Program();
    };

    explicit COtpMainDlg(Services services = Services::Program(), QWidget* parent = nullptr);
    ~COtpMainDlg() override;

    void ReloadTexts();
    // Refreshes the information page, clears the OTP page's status, shows a fresh code and
    // restarts the one-second timer.
    void StartOtpPage();
    // Stops the OTP page's timer (the main window hides this window).
    void StopOtpTimer();

    COtpShowDlg* OtpPage() const { return m_pOtpPage; }
    COtpInfoDlg* InfoPage() const { return m_pInfoPage; }
    TabWindow* Tabs() const { return m_tabWindow; }
    int TabSel() const { return m_tabSel; }

    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
    bool PreviewKey(QKeyEvent* event) override;

protected:
    void OnCaptionReleased(QPoint topLeft) override;

private:
    void BuildTabs();
    // The veto on a change of tab: false keeps the active tab.
    bool OnChangingActiveTab(int index);
    void StartDeviceCheck();
    void OnDeviceMismatch();
    // On the device check's worker: reports a clock beyond the tolerance to `window`.
    static void CheckClock(WindowHandle window, const std::string& serverDate);

    TabWindow* m_tabWindow = nullptr;
    QPushButton* m_logoutPage = nullptr;
    QFont m_tabFont;
    Services m_services;
    COtpShowDlg* m_pOtpPage = nullptr;
    COtpInfoDlg* m_pInfoPage = nullptr;
    int m_clientWidth = 0;
    int m_tabSel = 0;
};

}  // namespace zotp
