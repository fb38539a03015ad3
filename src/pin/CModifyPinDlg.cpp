/*
 * Takes the old PIN and the new one twice, has the entries checked and passes them to ChangePin on
 * the calling thread. Success leads to the main tabs; a refusal or failure stays in the dialog and
 * is told in the status line. The fields are reached in two ways: by index for the one a check
 * complains about, and by id for the one that had the focus. PreviewKey records that id and
 * OnCaptionReleased uses it to restore the focus after the window was moved.
 */
#include "pin/CModifyPinDlg.h"

#include <QKeyEvent>
#include <QLabel>

#include "crypto/Encoding.h"
#include "i18n/Language.h"
#include "pin/PinEntryRules.h"
#include "pin/PinOperations.h"
#include "pin/UnlockOutcome.h"
#include "platform/LinkButton.h"
#include "platform/Pictures.h"
#include "platform/PromptEdit.h"
#include "platform/StatusLine.h"
#include "platform/SvgButton.h"
#include "shell/DialogControls.h"
#include "shell/ShellGlobals.h"
#include "storage/Wipe.h"
#include "trace/TraceLog.h"

namespace zotp {

namespace {

// Applied to the old PIN's field as well, so a PIN of full length can still be entered there to
// replace it.
constexpr int kMaxPinChars = 30;

// The field comes out masked but without a length limit or prompt; ReloadTexts supplies both.
PromptEdit* MakePinEdit(QWidget* parent, const char* name, const QRect& rect) {
    auto* edit = MakeControl<PromptEdit>(parent, name, rect);
    edit->SetPassword(true);
    return edit;
}

// Qt reports the main Return key and the keypad's Enter as different keys, so both are tested.
bool IsEnterKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

CModifyPinDlg::CModifyPinDlg(QWidget* parent) : DialogBase(parent, Kind::TopLevel) {
    setObjectName("ModifyPinDlg");
    Pictures::Init();
    SetClientSizeDlu(273, 151);
    SetBackgroundPicture(Pictures::Render(Pictures::kBackground), BackgroundMode::Tile);

    m_picture = MakeControl<QLabel>(Client(), "ModifyPinPicture", DluRect(29, 37, 60, 51));
    m_picture->setAlignment(Qt::AlignCenter);
    m_oldLabel = MakeControl<QLabel>(Client(), "ModifyOldPinLabel", DluRect(107, 32, 34, 8));
    m_newLabel = MakeControl<QLabel>(Client(), "ModifyNewPinLabel", DluRect(107, 52, 33, 8));
    m_confirmLabel = MakeControl<QLabel>(Client(), "ModifyConfirmLabel", DluRect(107, 71, 34, 8));
    m_editOld = MakePinEdit(Client(), "ModifyOldPinEdit", DluRect(162, 29, 82, 14));
    m_editNew = MakePinEdit(Client(), "ModifyNewPinEdit", DluRect(162, 49, 82, 14));
    m_editConfirm = MakePinEdit(Client(), "ModifyConfirmEdit", DluRect(162, 68, 82, 14));

    m_clearButton = new SvgButton(Client());
    m_clearButton->setObjectName("ModifyClearButton");
    m_clearButton->setGeometry(DluRect(119, 99, 50, 14));
    m_changeButton = new SvgButton(Client());
    m_changeButton->setObjectName("ModifyChangeButton");
    m_changeButton->setGeometry(DluRect(193, 99, 50, 14));
    m_backLink = new LinkButton(Client());
    m_backLink->setObjectName("ModifyBackLink");
    m_backLink->setGeometry(DluRect(67, 116, 50, 14));
    connect(m_clearButton, &QAbstractButton::clicked, this, [this] { Clear(); });
    connect(m_changeButton, &QAbstractButton::clicked, this, [this] { OnChange(); });
    connect(m_backLink, &QAbstractButton::clicked, this, [this] { OnBack(); });
    // Each caption names its field for a screen reader.
    m_oldLabel->setBuddy(m_editOld);
    m_newLabel->setBuddy(m_editNew);
    m_confirmLabel->setBuddy(m_editConfirm);
    Status()->setObjectName("ModifyPinStatus");

    // Fills in the picture, the button images and the length limits besides the texts, and uses
    // the controls without null checks. It therefore comes after all of them are created.
    ReloadTexts();
    PlaceDialog(this);
}

// Can run again at a later time: it replaces prompts, tips and captions, puts the standing text
// back in the status line and moves the focus to the old PIN. Typed entries stay.
void CModifyPinDlg::ReloadTexts() {
    g_Language.LoadModifyPinTexts();
    const ModifyPinTexts& texts = g_Language.m_modifyPin;
    m_picture->setPixmap(Pictures::RenderFitted(Pictures::kLogo, m_picture->size()));
    m_oldLabel->setText(ToQString(texts.modify_oldPin));
    m_newLabel->setText(ToQString(texts.modify_newPin));
    m_confirmLabel->setText(ToQString(texts.set_pinConfirm));
    m_editOld->setFocus();
    m_editOld->SetPrompt(ToQString(texts.modify_oldPinFPrompt));
    m_editOld->SetTip(ToQString(texts.modify_oldPinTips));
    m_editNew->SetPrompt(ToQString(texts.modify_newPinFPrompt));
    m_editNew->SetTip(ToQString(texts.set_pinTips));
    m_editConfirm->SetPrompt(ToQString(texts.modify_newPinSPrompt));
    m_editConfirm->SetTip(ToQString(texts.set_pinTips));
    for (PromptEdit* edit : {m_editOld, m_editNew, m_editConfirm}) {
        edit->setMaxLength(kMaxPinChars);
    }
    m_clearButton->SetImage(Pictures::kClear, QSize(kButtonImagePixels, kButtonImagePixels));
    m_clearButton->setText(ToQString(texts.btnClear));
    m_changeButton->SetImage(Pictures::kOk, QSize(kButtonImagePixels, kButtonImagePixels));
    m_changeButton->setText(ToQString(texts.modify_btnModify));
    m_backLink->setText(ToQString(texts.modify_btnBack));
    SetStatusText(ToQString(texts.modify_pinStatus));
}

// `index` must be 0, 1 or 2 and is not checked. The order old, new, confirmation is also that of
// the arguments to CheckChangePinEntries, whose decision supplies the index.
PromptEdit* CModifyPinDlg::Field(int index) const {
    PromptEdit* const fields[] = {m_editOld, m_editNew, m_editConfirm};
    return fields[index];
}

// An id other than kNewPinId and kConfirmId gives the old PIN's field, including the 0 that
// PreviewKey stores when none of the three has the focus.
PromptEdit* CModifyPinDlg::FieldById(int id) const {
    if (id == kNewPinId) {
        return m_editNew;
    }
    return id == kConfirmId ? m_editConfirm : m_editOld;
}

void CModifyPinDlg::Clear() {
    m_editOld->setFocus();
    m_editOld->clear();
    m_editNew->clear();
    m_editConfirm->clear();
}

void CModifyPinDlg::OnEnter() {
    TraceLog("press enter");
    OnChange();
}

// Works in stages: an entry that is too short or a mismatch returns early, before ChangePin is
// called. After ChangePin the fields are emptied whatever its result.
void CModifyPinDlg::OnChange() {
    const std::u16string oldPin = m_editOld->text().toStdU16String();
    const std::u16string newPin = m_editNew->text().toStdU16String();
    const std::u16string confirm = m_editConfirm->text().toStdU16String();
    const PinEntryDecision decision = CheckChangePinEntries(oldPin, newPin, confirm);
    if (decision.verdict == PinVerdict::TooShort) {
        // Only the field complained about is emptied. With a decision for field 1, m_editNew is
        // cleared and focused while the old PIN and the confirmation remain.
        PromptEdit* field = Field(decision.field);
        field->clear();
        field->setFocus();
        SetStatusText(ToQString(GetLanguageText(StatusKeyOf(decision.verdict))));
        return;
    }
    if (decision.verdict == PinVerdict::Mismatch) {
        SetStatusText(ToQString(GetLanguageText(StatusKeyOf(decision.verdict))));
        // Which of the entries was mistyped cannot be told, so all three have to be entered again.
        Clear();
        return;
    }
    std::string utf8Old = WideToUtf8(oldPin);
    // The new PIN is taken from the confirmation field; a pair judged to be a mismatch has already
    // returned above.
    std::string utf8New = WideToUtf8(confirm);
    // Runs without a worker, so the window does not react until it returns. The UTF-8 copies are
    // wiped right after it, on success and failure alike.
    const SealResult changed = ChangePin(utf8Old, utf8New);
    WipeString(utf8Old);
    WipeString(utf8New);
    Clear();
    if (changed.status == SealStatus::Ok) {
        // Requested without iMESSAGE_CHECK_DEVICE, unlike after an unlock, so this call does not
        // ask for a device check.
        RequestNextDialog(DLG_OTPMAIN);
        return;
    }
    // Only the status text and its detail are used here; a failed change opens no message box and
    // offers no new registration.
    const UnlockOutcome outcome = OutcomeOfPinSeal(changed, "err_pinModify", "err_pinModify");
    SetStatusText(ToQString(FillPlaceholder(GetLanguageText(outcome.statusKey), outcome.detail)));
}

void CModifyPinDlg::OnBack() {
    RequestNextDialog(DLG_LOGIN);
}

// Enter leaves the remembered field alone. For other keys the focus is read before the base class
// sees the key, so Tab records the field being left.
bool CModifyPinDlg::PreviewKey(QKeyEvent* event) {
    if (!IsEnterKey(event)) {
        // Remembered so the focus can come back after the caption was released.
        QWidget* focused = focusWidget();
        if (focused == m_editNew) {
            m_lastFocusedId = kNewPinId;
        } else if (focused == m_editConfirm) {
            m_lastFocusedId = kConfirmId;
        } else if (focused == m_editOld) {
            m_lastFocusedId = kOldPinId;
        } else {
            m_lastFocusedId = 0;
        }
    }
    return DialogBase::PreviewKey(event);
}

void CModifyPinDlg::OnClose() {
    RequestNextDialog(DLG_NONE);
    DialogBase::OnClose();
}

// The texts of the old and new PIN and the last focused field together decide where the focus
// returns. FieldById turns the answer into a field and falls back to the old PIN's.
void CModifyPinDlg::OnCaptionReleased(QPoint /*topLeft*/) {
    SaveDialogPosition(this, g_iCurDlg);
    const int id = ChangePinFocusAfterMove(m_editOld->text().toStdU16String(),
                                           m_editNew->text().toStdU16String(), m_lastFocusedId);
    FieldById(id)->setFocus();
}

}  // namespace zotp
