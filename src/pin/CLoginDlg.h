// The unlock dialog: asks for the PIN at every start and opens the stored token key
// with it. From here the user can also change the PIN or cancel the enrolment and
// register again.
#pragma once

#include <QFont>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "pin/PinOperations.h"
#include "platform/DialogBase.h"

class QLabel;

namespace zotp {

class LinkButton;
class PromptEdit;
class SvgButton;

class CLoginDlg : public DialogBase {
    Q_OBJECT
public:
    enum { IDD = 166 };
    // Codes of WM_LOGIN_MESSAGE: 301 asks the upgrade question; the re-registration
    // worker reports its end with kReRegisterDone.
    static constexpr int kReRegisterDone = 320;
    // The unlock worker (slow kinds of key protection) reports its end with kUnlockDone.
    static constexpr int kUnlockDone = 321;

    // The request that cancels the enrolment, made on a worker; returns the result text,
    // "OK" on success.
    using CancelOperation = std::function<std::u16string()>;

    // What the dialog works with besides its widgets.
    struct Services {
        CancelOperation cancel;

        // The program's own: cancelUser of the process-wide client.
        static Services Program();
    };

    explicit CLoginDlg(Services services = Services::Program(), QWidget* parent = nullptr);

    void ReloadTexts();
    // Button 1013: empties the PIN field and focuses it. The main window calls it at
    // each showing.
    void Clear();
    void OnUnlock();
    void OnChangePin();
    void OnReRegister();

    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

protected:
    void OnEnter() override;
    void OnClose() override;
    void OnCaptionReleased(QPoint topLeft) override;

private:
    void SetInputsEnabled(bool enabled);
    void OnReRegisterDone();
    void OnUnlockDone();
    void ShowUnlockResult(const SealResult& result);
    void AskUpgrade();

    QLabel* m_picture = nullptr;
    QLabel* m_pinLabel = nullptr;
    PromptEdit* m_editPin = nullptr;
    SvgButton* m_clearButton = nullptr;
    SvgButton* m_unlockButton = nullptr;
    LinkButton* m_changePinLink = nullptr;
    LinkButton* m_reRegisterLink = nullptr;
    QFont m_labelFont;
    QFont m_buttonFont;
    Services m_services;

    // The re-registration worker's result, written before its report.
    struct SharedResult {
        std::mutex lock;
        std::u16string text;
    };
    std::shared_ptr<SharedResult> m_reRegisterResult = std::make_shared<SharedResult>();

    // The unlock worker's result, written before its report; the opened key is adopted
    // into CurrentCredential on this thread.
    struct UnlockShared {
        std::mutex lock;
        SealResult result;
        OpenedKey opened;
    };
    std::shared_ptr<UnlockShared> m_unlock = std::make_shared<UnlockShared>();
};

}  // namespace zotp
