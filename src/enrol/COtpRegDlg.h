// The registration dialog: a new user enrols this PC with the company login, its password,
// the employee number (or the switch saying there is none) and the digits of a picture
// captcha. Success leaves the token key in memory and hands over to the set-PIN dialog.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/DialogBase.h"

class QLabel;

namespace zotp {

class AutoClosePopup;
class HttpUtil;
class OnOffSwitch;
class PromptEdit;
class SvgButton;
struct CaptchaPicture;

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

    explicit COtpRegDlg(QWidget* parent = nullptr);
    ~COtpRegDlg() override;

    void ReloadTexts();
    // Button 1013: empties the four fields and focuses the login. The main window calls it
    // at each showing.
    void Clear();
    // Button 1014 and Enter: the checks of the entries, then the registration request.
    void OnRegister();
    // Fetches a new captcha after `delayMs` without making the dialog busy (the main window
    // at each showing, and a failed registration).
    void StartCaptcha(int delayMs);
    // The upgrade question (code 301) is asked only when the program has an upgrade dialog.
    void SetUpgradeQuestionEnabled(bool enabled) { m_upgradeQuestion = enabled; }

    bool IsCaptchaBusy() const { return m_state->m_bCaptchaBusy.load(); }
    bool IsRegistering() const { return m_registering; }
    // The captcha as received (before it is fitted into control 1019); null when the
    // placeholder is shown.
    QImage CaptchaImage() const { return m_captchaImage; }
    // What control 1019 shows now.
    QImage ShownCaptcha() const;
    AutoClosePopup* NoEmployeePopup() const;

    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

    // Test seams. The client every request goes through (nothing: the process-wide one);
    // the wait that stands for the 2000 ms before a fetch (nothing: 2000 ms).
    static void SetHttpUtilForTesting(std::shared_ptr<HttpUtil> http);
    static void SetCaptchaDelayForTesting(std::optional<int> delayMs);

protected:
    void OnEnter() override;
    void OnClose() override;
    void OnCaptionReleased(QPoint topLeft) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What the workers hand back; shared with them, so it outlives a closed dialog.
    struct WorkerState {
        // A captcha fetch is running or its outcome is not on the screen yet: counted up
        // when a fetch starts and down when its outcome is shown, always under `lock`
        // together with the count it mirrors.
        std::atomic<bool> m_bCaptchaBusy{false};
        std::mutex lock;
        int captchaFetches = 0;
        // Last captcha fetch.
        std::u16string captchaResult;
        std::string captchaSession;
        bool captchaDecoded = false;
        std::shared_ptr<CaptchaPicture> captchaPicture;
        // Last registration request.
        std::u16string registerResult;
        bool registerStale = false;
    };

    void BeginBusy(int kind);
    void EndBusy();
    void SetInputsEnabled(bool enabled);
    void StartCaptchaThread(int delayMs);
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
    std::shared_ptr<WorkerState> m_state = std::make_shared<WorkerState>();
};

}  // namespace zotp
