// The registration dialog: a new user enrols this PC with the company login, its password,
// the employee number (or the switch saying there is none) and the digits of a picture
// captcha. Success leaves the token key in memory and hands over to the set-PIN dialog.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "platform/DialogBase.h"

class QLabel;

namespace zotp {

class AutoClosePopup;
class HttpUtil;
class OnOffSwitch;
class PromptEdit;
class RegistrationRequests;
class SvgButton;

class COtpRegDlg : public DialogBase {
    Q_OBJECT
public:
    enum { IDD = 102 };
    // Codes of WM_REG_MESSAGE besides 301, 309 and 310: the workers' reports.
    static constexpr int kCaptchaDone = 321;
    static constexpr int kRegisterDone = 322;
    // Kinds of BeginBusy.
    static constexpr int kBusyRegister = 101;
    static constexpr int kBusyCaptcha = 102;
    // The wait before a captcha fetch that was not asked for by a double click.
    static constexpr int kCaptchaDelayMs = 2000;

    // What the dialog works with besides its widgets.
    struct Services {
        // The server client every captcha and registration request goes through, reached
        // on the request's worker.
        std::function<HttpUtil&()> client;
        // How a worker waits out a delay (the 2000 ms before a captcha nobody asked for by
        // a double click, the 3000 ms before the upgrade question), in milliseconds.
        std::function<void(int delayMs)> wait;

        // The program's own: the process-wide client (built on first use), and a sleep.
        static Services Program();
    };

    explicit COtpRegDlg(Services services = Services::Program(), QWidget* parent = nullptr);
    ~COtpRegDlg() override;

    void ReloadTexts();
    // Button 1013: empties the four fields and focuses the login. The main window calls it
    // at each showing.
    void Clear();
    // Button 1014 and Enter: the checks of the entries, then the registration request.
    void OnRegister();
    // Fetches a new captcha after 2000 ms without making the dialog busy: the main window
    // at each showing (one fetch per showing), and a failed registration.
    void StartCaptcha();
    // The upgrade question (code 301) is asked only when the program has an upgrade dialog.
    void SetUpgradeQuestionEnabled(bool enabled) { m_upgradeQuestion = enabled; }

    // A captcha fetch is running or its outcome is not on the screen yet.
    bool IsCaptchaBusy() const;
    bool IsRegistering() const { return m_registering; }
    // The captcha as received (before it is fitted into control 1019); null when the
    // placeholder is shown.
    QImage CaptchaImage() const { return m_captchaImage; }
    // What control 1019 shows now.
    QImage ShownCaptcha() const;
    AutoClosePopup* NoEmployeePopup() const;

    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

protected:
    void OnEnter() override;
    void OnClose() override;
    void OnCaptionReleased(QPoint topLeft) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BeginBusy(int kind);
    void EndBusy();
    void SetInputsEnabled(bool enabled);
    void StartCaptchaThread();
    void StartRegisterThread();
    void OnCaptchaDone();
    void OnRegisterDone();
    void OnCaptchaDoubleClick();
    void OnSwitch(bool on);
    void OpenNoEmployeePopup();
    void CloseNoEmployeePopup();
    void AskUpgrade();
    void ShowCaptcha(const QImage& image);
    void ShowPlaceholder();
    PromptEdit* FieldWidget(int field) const;

    QLabel* m_picture = nullptr;
    QLabel* m_loginLabel = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLabel* m_employeeLabel = nullptr;
    QLabel* m_captchaLabel = nullptr;
    PromptEdit* m_editLogin = nullptr;
    PromptEdit* m_editPassword = nullptr;
    PromptEdit* m_editEmployee = nullptr;
    PromptEdit* m_editCaptcha = nullptr;
    QLabel* m_captchaPicture = nullptr;
    SvgButton* m_clearButton = nullptr;
    SvgButton* m_registerButton = nullptr;
    OnOffSwitch* m_switch = nullptr;
    QLabel* m_switchLabel = nullptr;
    QLabel* m_hiddenLabel = nullptr;
    QPointer<AutoClosePopup> m_popup;
    QFont m_labelFont;

    bool m_bNoEmployeeId = false;
    int m_nCaptchaDelay = kCaptchaDelayMs;
    bool m_registering = false;
    bool m_upgradeQuestion = false;
    QImage m_captchaImage;
    QImage m_placeholderImage;
    // Session of the picture on screen; a registration is sent only with it.
    std::string m_shownSession;
    std::unique_ptr<RegistrationRequests> m_requests;
};

}  // namespace zotp
