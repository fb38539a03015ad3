/*
 * Takes a PIN, opens the stored key with it and moves on to the main tabs, or shows why it could
 * not. Kinds of key that open fast are handled at once and slow ones on a worker; both paths end
 * in ShowUnlockResult. Cancelling the enrolment also runs on a worker. A worker leaves its result
 * in a shared block under a mutex and then sends WM_LOGIN_MESSAGE, whose handler reads the block
 * on the dialog's thread. The inputs are disabled when such work begins, and each way out has to
 * enable them again.
 */
#include "pin/CLoginDlg.h"

#include <QLabel>

#include "crypto/Encoding.h"
#include "i18n/Language.h"
#include "net/BackgroundRequest.h"
#include "net/HttpUtil.h"
#include "pin/PinEntryRules.h"
#include "pin/PinOperations.h"
#include "pin/UnlockOutcome.h"
#include "platform/LinkButton.h"
#include "platform/Pictures.h"
#include "platform/PromptEdit.h"
#include "platform/StatusLine.h"
#include "platform/SvgButton.h"
#include "seal/SecretBytes.h"
#include "shell/DialogControls.h"
#include "shell/ShellGlobals.h"
#include "storage/ParamEx.h"
#include "storage/Wipe.h"
#include "trace/TraceLog.h"

namespace zotp {

namespace {

// CModifyPinDlg.cpp has its own constant with the same value. The two have to change together, or
// a PIN set there could be too long to type here.
constexpr int kMaxPinChars = 30;

}  // namespace

CLoginDlg::Services CLoginDlg::Services::Program() {
    Services services;
    services.cancel = [] { return GetHttpUtil().cancelUser(); };
    return services;
}

CLoginDlg::CLoginDlg(Services services, QWidget* parent)
    : DialogBase(parent, Kind::TopLevel), m_services(std::move(services)) {
    setObjectName("LoginDlg");
    Pictures::Init();
    SetClientSizeDlu(269, 153);
    SetBackgroundPicture(Pictures::Render(Pictures::kBackground), BackgroundMode::Tile);
    m_labelFont = MakeDialogFont(font(), 1);
    m_buttonFont = MakeDialogFont(font(), 1);

    m_picture = new QLabel(Client());
    m_picture->setObjectName("LoginPicture");
    m_picture->setGeometry(DluRect(28, 33, 69, 55));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setPixmap(Pictures::RenderFitted(Pictures::kLogo, m_picture->size()));

    m_pinLabel = new QLabel(Client());
    m_pinLabel->setObjectName("LoginPinLabel");
    m_pinLabel->setGeometry(DluRect(111, 38, 36, 12));
    m_pinLabel->setFont(m_labelFont);

    m_editPin = new PromptEdit(Client());
    m_editPin->setObjectName(kLoginPinFieldName);
    m_editPin->setGeometry(DluRect(146, 36, 90, 14));
    m_editPin->SetPassword(true);

    m_clearButton = new SvgButton(Client());
    m_clearButton->setObjectName("LoginClearButton");
    m_clearButton->setGeometry(DluRect(111, 81, 50, 14));
    m_clearButton->SetImage(Pictures::kClear, QSize(kButtonImagePixels, kButtonImagePixels));
    m_unlockButton = new SvgButton(Client());
    m_unlockButton->setObjectName("LoginUnlockButton");
    m_unlockButton->setGeometry(DluRect(182, 81, 50, 14));
    m_unlockButton->SetImage(Pictures::kOk, QSize(kButtonImagePixels, kButtonImagePixels));
    m_changePinLink = new LinkButton(Client());
    m_changePinLink->setObjectName("LoginChangePinLink");
    m_changePinLink->setGeometry(DluRect(53, 105, 50, 14));
    m_reRegisterLink = new LinkButton(Client());
    m_reRegisterLink->setObjectName("LoginReRegisterLink");
    m_reRegisterLink->setGeometry(DluRect(143, 105, 84, 14));
    // The list needs one element type, so the two kinds of button are cast to their common base.
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(m_clearButton),
                                    static_cast<QAbstractButton*>(m_unlockButton),
                                    static_cast<QAbstractButton*>(m_changePinLink),
                                    static_cast<QAbstractButton*>(m_reRegisterLink)}) {
        button->setFont(m_buttonFont);
    }
    connect(m_clearButton, &QAbstractButton::clicked, this, [this] { Clear(); });
    connect(m_unlockButton, &QAbstractButton::clicked, this, [this] { OnUnlock(); });
    connect(m_changePinLink, &QAbstractButton::clicked, this, [this] { OnChangePin(); });
    connect(m_reRegisterLink, &QAbstractButton::clicked, this, [this] { OnReRegister(); });
    // Each caption names its field for a screen reader.
    m_pinLabel->setBuddy(m_editPin);
    Status()->setObjectName("LoginStatus");

    // Writes to the label, the field and the buttons without null checks, so it may run only once
    // they have been created.
    ReloadTexts();
    PlaceLoginDialog(this);
}

// Also puts the standing text back in the status line, which replaces an earlier error, and
// focuses the PIN field. What was already typed there is kept.
void CLoginDlg::ReloadTexts() {
    g_Language.LoadLoginTexts();
    const LoginTexts& texts = g_Language.m_login;
    m_pinLabel->setText(ToQString(texts.pin));
    m_editPin->setFocus();
    m_editPin->SetPrompt(ToQString(texts.set_pinFPrompt));
    m_editPin->setMaxLength(kMaxPinChars);
    m_editPin->SetTip(ToQString(texts.set_pinTips));
    m_clearButton->setText(ToQString(texts.btnClear));
    m_unlockButton->setText(ToQString(texts.login_btnLogin));
    m_changePinLink->setText(ToQString(texts.login_btnReset));
    m_reRegisterLink->setText(ToQString(texts.login_btnReReg));
    SetStatusText(ToQString(texts.login_status));
}

void CLoginDlg::Clear() {
    m_editPin->clear();
    m_editPin->setFocus();
}

void CLoginDlg::OnEnter() {
    TraceLog("press enter");
    OnUnlock();
}

// Checks the entry, then opens the key directly or on a worker. Copies of the PIN made here are
// wiped as soon as the next step no longer needs them, also when the entry is refused.
void CLoginDlg::OnUnlock() {
    std::u16string pin = m_editPin->text().toStdU16String();
    const PinEntryDecision decision = CheckUnlockEntry(pin);
    if (decision.verdict != PinVerdict::Accept) {
        WipeString(pin);
        m_editPin->clear();
        m_editPin->setFocus();
        SetStatusText(ToQString(GetLanguageText(StatusKeyOf(decision.verdict))));
        return;
    }
    // ShowUnlockResult enables the inputs again, so each path below has to reach it: the direct
    // one, the worker's report and the failed start.
    SetInputsEnabled(false);
    std::string utf8Pin = WideToUtf8(pin);
    WipeString(pin);
    if (!StoredKeyOpensSlowly()) {
        // The compatible kind opens in microseconds: no worker, no busy indicator.
        const SealResult result = UnlockWithPin(utf8Pin);
        WipeString(utf8Pin);
        ShowUnlockResult(result);
        return;
    }
    // A memory-hard derivation or the TPM: the key opens on a worker while the dialog
    // shows the busy indicator, and is adopted here when the worker reports.
    ShowBusyIndicator(this);
    // Held through a shared pointer so that copying the closure does not copy the PIN. The worker
    // reads it after this method has returned, when utf8Pin is long wiped.
    auto securePin = std::make_shared<SecretBytes>(utf8Pin);
    WipeString(utf8Pin);
    const WindowHandle dialog = Handle();
    // Captures the shared block and the handle instead of `this`, so the block stays alive for the
    // worker even if the dialog is gone by then.
    const bool started = BackgroundRequest::Start([shared = m_unlock, securePin, dialog] {
        OpenedKey opened;
        std::string pinText(securePin->view());
        // Released before the slow derivation starts, which leaves pinText as the worker's one
        // copy until it is wiped after the call.
        securePin->Free();
        const SealResult result = OpenStoredKey(pinText, opened);
        WipeString(pinText);
        {
            std::lock_guard<std::mutex> lock(shared->lock);
            shared->result = result;
            shared->opened = std::move(opened);
        }
        // Sent after the lock's scope has ended, because OnUnlockDone takes the same mutex and
        // would have to wait if it were still held.
        SendMessage(dialog, WM_LOGIN_MESSAGE, 0, kUnlockDone);
    });
    // Without a worker no kUnlockDone will arrive, so the indicator is closed and the failure
    // shown from here.
    if (!started) {
        CloseBusyIndicator(this);
        ShowUnlockResult({SealStatus::Failed});
    }
}

// Takes over the worker's result on the dialog's thread. The key is adopted only with the status
// Ok and while the lock is held.
void CLoginDlg::OnUnlockDone() {
    SealResult result;
    {
        std::lock_guard<std::mutex> lock(m_unlock->lock);
        result = m_unlock->result;
        if (result.status == SealStatus::Ok) {
            AdoptOpenedKey(m_unlock->opened);
        }
        // Done after a failure as well, so the shared block keeps no opened key between two
        // attempts.
        m_unlock->opened = OpenedKey{};
    }
    // Closed first, because ShowUnlockResult may open a message box.
    CloseBusyIndicator(this);
    ShowUnlockResult(result);
}

// Common end of the direct and the worker path. An empty statusKey stands for success; otherwise
// the status line is filled, and a message box follows if the outcome names one.
void CLoginDlg::ShowUnlockResult(const SealResult& result) {
    const UnlockOutcome outcome = OutcomeOfUnlock(result);
    // Has to come before the setFocus calls below, since Qt gives no focus to a disabled widget.
    SetInputsEnabled(true);
    if (outcome.statusKey.empty()) {
        Clear();
        // The second argument is the code on which COtpMainDlg::OnMessage starts its device check,
        // so an unlock is followed by that check.
        RequestNextDialog(DLG_OTPMAIN, iMESSAGE_CHECK_DEVICE);
        m_editPin->setFocus();
        return;
    }
    SetStatusText(ToQString(FillPlaceholder(GetLanguageText(outcome.statusKey), outcome.detail)));
    m_editPin->clear();
    m_editPin->setFocus();
    if (outcome.messageKey.empty()) {
        return;
    }
    const int answer =
        ShowMsgBox(GetLanguageText(outcome.messageKey), outcome.offerRegister, false, this);
    g_bMsgBoxShown = false;
    // The offer is tested along with the answer: in a box that only informs, pressing the first
    // button must not delete the configuration.
    if (outcome.offerRegister && answer == kMsgBoxFirstButton) {
        // As when the server no longer knows this PC: the enrolment is gone for good.
        RemoveConfigFile();  // a failed deletion is not reported
        Clear();
        RequestNextDialog(DLG_REG);
    }
}

// The field is emptied before leaving, so a half-typed PIN does not wait in this dialog for the
// user's return.
void CLoginDlg::OnChangePin() {
    Clear();
    RequestNextDialog(DLG_MODIFYPIN);
}

// Asks first, then has the enrolment cancelled on a worker; OnReRegisterDone continues from its
// report. If the user declines, the typed PIN is kept and the field gets the focus back.
void CLoginDlg::OnReRegister() {
    const int answer = ShowMsgBox(GetLanguageText("alert_reReg2"), true, false, this);
    if (answer == kMsgBoxFirstButton) {
        ShowBusyIndicator(this);
        SetInputsEnabled(false);
        const CancelOperation operation = m_services.cancel;
        const WindowHandle dialog = Handle();
        const bool started =
            BackgroundRequest::Start([result = m_reRegisterResult, dialog, operation] {
                const std::u16string text = operation();
                {
                    std::lock_guard<std::mutex> lock(result->lock);
                    result->text = text;
                }
                SendMessage(dialog, WM_LOGIN_MESSAGE, 0, kReRegisterDone);
            });
        // No kReRegisterDone will come in this case, so the disabled inputs and the indicator are
        // undone here.
        if (!started) {
            SetInputsEnabled(true);
            CloseBusyIndicator(this);
        }
    } else {
        m_editPin->setFocus();
    }
    g_bMsgBoxShown = false;
}

// The local configuration is removed only after the cancellation returned exactly "OK". After
// another result it stays, and the user can still unlock with the PIN.
void CLoginDlg::OnReRegisterDone() {
    std::u16string result;
    {
        std::lock_guard<std::mutex> lock(m_reRegisterResult->lock);
        result = m_reRegisterResult->text;
    }
    if (result == u"OK") {
        SetInputsEnabled(true);
        CloseBusyIndicator(this);
        RemoveConfigFile();  // a failed deletion is not reported
        Clear();
        RequestNextDialog(DLG_REG);
        return;
    }
    Clear();
    // The result is shown as it came, not looked up as a language key.
    SetStatusText(ToQString(result), Qt::AlignHCenter);
    SetInputsEnabled(true);
    CloseBusyIndicator(this);
    // Clear asked for the focus while the field was still disabled, which had no effect, so it is
    // asked for again now.
    m_editPin->setFocus();
}

void CLoginDlg::AskUpgrade() {
    const int answer = ShowMsgBox(GetLanguageText("update_check"), true, false, this);
    if (answer == kMsgBoxFirstButton) {
        SendMainMessage(0, iMESSAGE_SHOW_UPGRADE);
    }
    g_bMsgBoxShown = false;
}

// Both workers report through this one message and are told apart by lParam. An unknown code is
// ignored and answered with 0.
intptr_t CLoginDlg::OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    if (msg != WM_LOGIN_MESSAGE) {
        return DialogBase::OnMessage(msg, wParam, lParam);
    }
    if (lParam == iMESSAGE_NEED_UPGRADE) {
        AskUpgrade();
    } else if (lParam == kReRegisterDone) {
        OnReRegisterDone();
    } else if (lParam == kUnlockDone) {
        OnUnlockDone();
    }
    return 0;
}

void CLoginDlg::OnClose() {
    RequestNextDialog(DLG_NONE);
    DialogBase::OnClose();
}

void CLoginDlg::OnCaptionReleased(QPoint /*topLeft*/) {
    SaveDialogPosition(this, g_iCurDlg);
    // Moving the window by its caption should not cost the user the typing position.
    m_editPin->setFocus();
}

// A control added to this dialog belongs in this list too, or it would stay usable while a worker
// runs.
void CLoginDlg::SetInputsEnabled(bool enabled) {
    m_editPin->setEnabled(enabled);
    m_clearButton->setEnabled(enabled);
    m_unlockButton->setEnabled(enabled);
    m_changePinLink->setEnabled(enabled);
    m_reRegisterLink->setEnabled(enabled);
}

}  // namespace zotp
