// The main tabbed window: the OTP page, the account information page and a log-out tab
// that is never really selected (choosing it shows the unlock dialog). It also runs the
// device check after an unlock, which also compares this PC's clock with the server's.
#pragma once

#include <QFont>
#include <functional>
#include <string>

#include "platform/DialogBase.h"

class QPushButton;

namespace zotp {

class COtpInfoDlg;
class COtpShowDlg;
class TabWindow;

class COtpMainDlg : public DialogBase {
    Q_OBJECT
public:
    enum { IDD = 154 };
    static constexpr int kOtpTab = 0;
    static constexpr int kInfoTab = 1;
    static constexpr int kLogoutTab = 2;

    // The request of the device check: the server's key check value for this device goes
    // to the out-argument; returns the result text ("OK" on success).
    using DeviceIdOperation = std::function<std::u16string(std::string& serverKeyCheck)>;
    // The same request that also hands over the Date header of the server's answer, against
    // which this PC's clock is checked.
    using DeviceCheckOperation =
        std::function<std::u16string(std::string& serverKeyCheck, std::string& serverDate)>;

    explicit COtpMainDlg(QWidget* parent = nullptr);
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

    // Test seam: the device check's request (default: GetDeviceID of the process-wide
    // HttpUtil); an empty function restores the default. A DeviceIdOperation gives no date,
    // so the clock is not checked.
    static void SetDeviceIdOperation(DeviceIdOperation operation);
    static void SetDeviceCheckOperation(DeviceCheckOperation operation);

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
    COtpShowDlg* m_pOtpPage = nullptr;
    COtpInfoDlg* m_pInfoPage = nullptr;
    int m_clientWidth = 0;
    int m_tabSel = 0;
};

}  // namespace zotp
