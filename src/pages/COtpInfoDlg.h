// The account information page, second tab of the main tabbed window: the key check
// value and the login, with three actions: copy the key check value, synchronise the
// clock with the server (on a worker behind the busy indicator) and open the help page.
// Results stay in the status line at the top for ten seconds.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "otp/COtpShowDlg.h"
#include "platform/DialogBase.h"

class QLabel;

namespace zotp {

class LinkButton;

class COtpInfoDlg : public DialogBase {
    Q_OBJECT
public:
    enum { IDD = 158 };
    // Codes of WM_PROGRESS_MESSAGE on this page. 0 is the time-sync worker's report; the
    // others carry the workers' changes to the page onto the user-interface thread.
    static constexpr int kSyncReported = 0;
    static constexpr int kSyncFinished = 1;  // enable the buttons, close the busy indicator
    static constexpr int kClearStatus = 2;   // the status clearer's time is up
    static constexpr int kStatusClearMs = 10000;

    // The time-sync request, made on a worker; returns the result text, "OK" on success.
    using SyncOperation = std::function<std::u16string()>;
    // The wait of a status clearer, on its worker.
    using ClearerWait = std::function<void()>;

    // What the page works with besides its widgets.
    struct Services {
        SyncOperation sync;
        ClearerWait clearerWait;
        COtpShowDlg::ClipboardWriter clipboard;

        // The program's own: SyncTime of the process-wide client, ten seconds, and the
        // clipboard of the OTP page.
        static Services Program();
    };

    explicit COtpInfoDlg(Services services = Services::Program(), QWidget* parent = nullptr);

    // Texts, fonts and colours of every control.
    void ReloadTexts();
    // Empties the status line and shows the credential's values again.
    void RefreshValues();
    void OnCopyKeyCheck();
    void OnSyncTime();
    void OnHelpPage();

    QString StatusText() const;

    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetStatus(const std::u16string& text);
    void ShowStatus();
    void StartStatusClearer();
    void SetButtonsEnabled(bool enabled);

    QLabel* m_status = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_keyCaption = nullptr;
    QLabel* m_keyValue = nullptr;
    QLabel* m_loginCaption = nullptr;
    QLabel* m_loginValue = nullptr;
    LinkButton* m_copyButton = nullptr;
    LinkButton* m_syncButton = nullptr;
    LinkButton* m_helpButton = nullptr;
    QFont m_pageFont;
    Services m_services;

    // The status text, written by the time-sync worker before its report and read by the
    // report's handler; shared so a worker never touches a page that is gone.
    struct SharedStatus {
        std::mutex lock;
        std::u16string text;
    };
    std::shared_ptr<SharedStatus> m_strStatus = std::make_shared<SharedStatus>();
};

}  // namespace zotp
