/*
 * Takes a new PIN twice and turns a matching pair into a sealed key. The set button and the Enter
 * key both end in OnSet, which has CheckSetPinEntries judge the two texts, hands an accepted PIN
 * to SetNewPin and on success requests the main window. After a refusal the dialog stays open for
 * another try. The constructor builds the controls first and fills in their texts last, through
 * ReloadTexts, which can be run again for another language.
 */
#include "pin/CSetPinDlg.h"

#include <QLabel>

#include "crypto/Encoding.h"
#include "i18n/Language.h"
#include "pin/PinEntryRules.h"
#include "pin/PinOperations.h"
#include "pin/UnlockOutcome.h"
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

// With kMinPinLength as the lower bound, a PIN set here has 6 to 20 code units.
constexpr int kMaxPinChars = 20;
const QColor kHintColor(119, 136, 153);

}  // namespace

CSetPinDlg::CSetPinDlg(QWidget* parent) : DialogBase(parent, Kind::TopLevel) {
    setObjectName("SetPinDlg");
    Pictures::Init();
    SetClientSizeDlu(267, 151);
    SetBackgroundPicture(Pictures::Render(Pictures::kBackground), BackgroundMode::Tile);

    m_picture = MakeControl<QLabel>(Client(), "SetPinPicture", DluRect(20, 22, 72, 53));
    m_picture->setAlignment(Qt::AlignCenter);
    // The picture is fitted to the label's size, so the label must already have its rectangle.
    m_picture->setPixmap(Pictures::RenderFitted(Pictures::kPinPicture, m_picture->size()));
    // The captions run from their place to just before the fields, so a longer caption than
    // the original's fits (English "Confirm").
    m_pinLabel = MakeControl<QLabel>(Client(), "SetPinLabel", DluRect(99, 24, 44, 8));
    m_confirmLabel = MakeControl<QLabel>(Client(), "SetPinConfirmLabel", DluRect(99, 52, 44, 8));

    m_editPin = new PromptEdit(Client());
    m_editPin->setObjectName("SetPinEdit");
    m_editPin->setGeometry(DluRect(145, 22, 80, 14));
    m_editPin->SetPassword(true);
    m_editPin->setMaxLength(kMaxPinChars);
    // The confirmation has no limit of its own; a longer pair can never be equal.
    m_editConfirm = new PromptEdit(Client());
    m_editConfirm->setObjectName("SetPinConfirmEdit");
    m_editConfirm->setGeometry(DluRect(145, 49, 79, 14));
    m_editConfirm->SetPassword(true);

    m_clearButton = new SvgButton(Client());
    m_clearButton->setObjectName("SetPinClearButton");
    m_clearButton->setGeometry(DluRect(99, 86, 50, 14));
    m_clearButton->SetImage(Pictures::kClear, QSize(kButtonImagePixels, kButtonImagePixels));
    m_setButton = new SvgButton(Client());
    m_setButton->setObjectName("SetPinSetButton");
    m_setButton->setGeometry(DluRect(173, 86, 50, 14));
    m_setButton->SetImage(Pictures::kOk, QSize(kButtonImagePixels, kButtonImagePixels));
    // Passing this as the context lets Qt drop both connections when the dialog is destroyed.
    connect(m_clearButton, &QAbstractButton::clicked, this, [this] { Clear(); });
    connect(m_setButton, &QAbstractButton::clicked, this, [this] { OnSet(); });

    m_hint = MakeControl<QLabel>(Client(), "SetPinHint", DluRect(21, 107, 225, 22));
    m_hint->setWordWrap(true);
    // This is a copy of the label's palette; the new colour takes effect only through setPalette.
    QPalette palette = m_hint->palette();
    palette.setColor(QPalette::WindowText, kHintColor);
    m_hint->setPalette(palette);
    // Each caption names its field for a screen reader.
    m_pinLabel->setBuddy(m_editPin);
    m_confirmLabel->setBuddy(m_editConfirm);
    Status()->setObjectName("SetPinStatus");

    // ReloadTexts uses the labels, fields and buttons without a null check, so it must come after
    // all of them are created.
    ReloadTexts();
    PlaceDialog(this);
}

// The load has to come first, because the texts are then read from m_setPin. The status line goes
// back to its standing text, which replaces an error shown there.
void CSetPinDlg::ReloadTexts() {
    g_Language.LoadSetPinTexts();
    const SetPinTexts& texts = g_Language.m_setPin;
    m_pinLabel->setText(ToQString(texts.pin));
    m_confirmLabel->setText(ToQString(texts.set_pinConfirm));
    m_editPin->SetPrompt(ToQString(texts.set_pinFPrompt));
    m_editConfirm->SetPrompt(ToQString(texts.set_pinSPrompt));
    m_editPin->SetTip(ToQString(texts.set_pinTips));
    m_editConfirm->SetTip(ToQString(texts.set_pinTips));
    m_clearButton->setText(ToQString(texts.btnClear));
    m_setButton->setText(ToQString(texts.set_btnSet));
    m_hint->setText(ToQString(texts.set_pinStaticTips));
    SetStatusText(ToQString(texts.set_pinStatus));
}

// Maps the field numbers of PinEntryDecision to the controls. Anything but 0 means the
// confirmation, so a caller has to sort out -1 beforehand.
PromptEdit* CSetPinDlg::Field(int index) const {
    return index == 0 ? m_editPin : m_editConfirm;
}

// The status line is left as it is, so OnSet can clear the fields and set its message afterwards.
void CSetPinDlg::Clear() {
    m_editPin->setFocus();
    m_editPin->clear();
    m_editConfirm->clear();
}

void CSetPinDlg::OnEnter() {
    TraceLog("press enter");
    OnSet();
}

// Works on copies of the two texts, so clearing the fields later does not disturb it. For example,
// "12345" in the first field empties that field; "123456" with "1234" keeps both texts and moves
// the focus to the confirmation; "123456" with "123457" empties both.
void CSetPinDlg::OnSet() {
    const std::u16string first = m_editPin->text().toStdU16String();
    const std::u16string confirm = m_editConfirm->text().toStdU16String();
    const PinEntryDecision decision = CheckSetPinEntries(first, confirm);
    if (decision.verdict == PinVerdict::TooShort) {
        PromptEdit* field = Field(decision.field);
        field->setFocus();
        if (decision.emptyField) {
            field->clear();
        }
        SetStatusText(ToQString(GetLanguageText(StatusKeyOf(decision.verdict))));
        return;
    }
    if (decision.verdict == PinVerdict::Mismatch) {
        Clear();
        SetStatusText(ToQString(GetLanguageText(StatusKeyOf(decision.verdict))));
        return;
    }
    // The checks counted UTF-16 units, while the PIN operations take UTF-8. Both entries are equal
    // by now, so either could be converted.
    std::string utf8Pin = WideToUtf8(confirm);
    const SealResult sealed = SetNewPin(utf8Pin);
    // Wiped before the result is looked at, so success and failure both pass through here.
    WipeString(utf8Pin);
    Clear();
    if (sealed.status == SealStatus::Ok) {
        RequestNextDialog(DLG_OTPMAIN);
        return;
    }
    // A PIN refused for lack of a key in memory shows nothing new; the user may try again.
    // The TPM's troubles and a file that could not be written are said.
    const UnlockOutcome outcome = OutcomeOfPinSeal(sealed, "err_pinStore", "");
    if (!outcome.statusKey.empty()) {
        // The detail fills the placeholder of a lockout text: a wait of 90 seconds is shown as 2
        // minutes.
        SetStatusText(
            ToQString(FillPlaceholder(GetLanguageText(outcome.statusKey), outcome.detail)));
    }
}

// DLG_NONE is requested before the base class handles the close, so no further dialog is asked for
// when the user closes this one.
void CSetPinDlg::OnClose() {
    RequestNextDialog(DLG_NONE);
    DialogBase::OnClose();
}

// Stores the new position under the current dialog's id, then returns the focus to the first entry
// that is still too short. With two long entries the result is -1 and the focus stays where it is.
void CSetPinDlg::OnCaptionReleased(QPoint /*topLeft*/) {
    SaveDialogPosition(this, g_iCurDlg);
    const int field = SetPinFocusAfterMove(m_editPin->text().toStdU16String(),
                                           m_editConfirm->text().toStdU16String());
    if (field >= 0) {
        Field(field)->setFocus();
    }
}

}  // namespace zotp
