/*
 * Runs enrolment as a loop of requests and messages. The dialog starts a captcha fetch or a
 * registration through RegistrationRequests; the completion callback sends WM_REG_MESSAGE to the
 * dialog's handle, and OnMessage leads to the handler that takes the outcome and updates the
 * widgets. A captcha fetch may run in the background while the user types, so it can overlap a
 * registration: m_registering decides which completion ends the busy state, and m_shownSession
 * ties the typed digits to the picture on screen.
 */
#include "enrol/COtpRegDlg.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <thread>

#include "crypto/Encoding.h"
#include "enrol/CNoEmIdTipsDlg.h"
#include "enrol/CaptchaImage.h"
#include "enrol/CaptchaPicture.h"
#include "enrol/RegistrationRequests.h"
#include "enrol/RegistrationRules.h"
#include "i18n/Language.h"
#include "net/HttpUtil.h"
#include "platform/AutoClosePopup.h"
#include "platform/OnOffSwitch.h"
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

constexpr int kMaxLogin = 30;
constexpr int kMaxPassword = 128;
constexpr int kMaxEmployeeNo = 10;
constexpr int kMaxCaptcha = 4;
constexpr int kSwitchId = 1016;
constexpr int kPopupCloseMs = 6000;
constexpr int kUpgradeQuestionDelayMs = 3000;

// A delay of zero or less returns at once.
void SleepMs(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

QString Text(const std::u16string& text) {
    return ToQString(text);
}

}  // namespace

COtpRegDlg::Services COtpRegDlg::Services::Program() {
    Services services;
    // The function itself is stored, not its result, so the client is not reached until a request
    // needs it.
    services.client = GetHttpUtil;
    services.wait = SleepMs;
    return services;
}

COtpRegDlg::COtpRegDlg(Services services, QWidget* parent)
    : DialogBase(parent, Kind::TopLevel),
      m_requests(std::make_unique<RegistrationRequests>(std::move(services.client),
                                                        std::move(services.wait))) {
    setObjectName("RegDlg");
    Pictures::Init();
    SetClientSizeDlu(277, 169);
    SetBackgroundPicture(Pictures::Render(Pictures::kBackground), BackgroundMode::Tile);
    // Must be set before ReloadTexts below, which gives this font to the labels.
    m_labelFont = MakeDialogFont(font(), 0);

    m_picture = MakeControl<QLabel>(Client(), "RegPicture", DluRect(15, 28, 61, 54));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setPixmap(Pictures::RenderFitted(Pictures::kLogo, m_picture->size()));

    // Labels run from their place to just before the fields.
    m_loginLabel = MakeControl<QLabel>(Client(), "RegLoginLabel", DluRect(88, 24, 51, 10));
    m_passwordLabel = MakeControl<QLabel>(Client(), "RegPasswordLabel", DluRect(88, 44, 51, 10));
    m_employeeLabel = MakeControl<QLabel>(Client(), "RegEmployeeLabel", DluRect(88, 65, 51, 10));
    m_captchaLabel = MakeControl<QLabel>(Client(), "RegCaptchaLabel", DluRect(88, 89, 51, 10));

    m_editLogin = MakeControl<PromptEdit>(Client(), "RegLoginEdit", DluRect(141, 22, 87, 14));
    m_editPassword = MakeControl<PromptEdit>(Client(), "RegPasswordEdit", DluRect(141, 42, 87, 14));
    m_editPassword->SetPassword(true);
    m_editEmployee = MakeControl<PromptEdit>(Client(), "RegEmployeeEdit", DluRect(141, 63, 87, 14));
    m_editCaptcha = MakeControl<PromptEdit>(Client(), "RegCaptchaEdit", DluRect(141, 86, 87, 14));
    m_editCaptcha->SetDigitsOnly(true);

    m_captchaPicture = MakeControl<QLabel>(Client(), "RegCaptchaPicture", DluRect(234, 86, 41, 15));
    m_captchaPicture->setAlignment(Qt::AlignCenter);
    // A QLabel has no click signal, so double clicks and Space on the picture are picked up in
    // eventFilter.
    m_captchaPicture->installEventFilter(this);

    m_clearButton = MakeControl<SvgButton>(Client(), "RegClearButton", DluRect(92, 112, 52, 17));
    m_clearButton->SetImage(Pictures::kClear, QSize(kButtonImagePixels, kButtonImagePixels));
    m_registerButton =
        MakeControl<SvgButton>(Client(), "RegRegisterButton", DluRect(176, 112, 52, 17));
    m_registerButton->SetImage(Pictures::kRegister, QSize(kButtonImagePixels, kButtonImagePixels));
    connect(m_clearButton, &QAbstractButton::clicked, this, [this] { Clear(); });
    connect(m_registerButton, &QAbstractButton::clicked, this, [this] { OnRegister(); });

    m_switch = MakeControl<OnOffSwitch>(Client(), "RegNoEmployeeSwitch", DluRect(71, 134, 21, 11));
    m_switch->SetControlId(kSwitchId);
    connect(m_switch, &OnOffSwitch::toggled, this, [this](bool on, int id) {
        if (id == kSwitchId) {
            OnSwitch(on);
        }
    });
    m_switchLabel = MakeControl<QLabel>(Client(), "RegNoEmployeeLabel", DluRect(102, 134, 67, 14));
    m_hiddenLabel = MakeControl<QLabel>(Client(), "RegHiddenLabel", DluRect(44, 135, 20, 8));
    m_hiddenLabel->hide();
    // Each caption names its field for a screen reader.
    m_loginLabel->setBuddy(m_editLogin);
    m_passwordLabel->setBuddy(m_editPassword);
    m_employeeLabel->setBuddy(m_editEmployee);
    m_captchaLabel->setBuddy(m_editCaptcha);
    m_switchLabel->setBuddy(m_switch);
    // The picture takes the focus too, so Space can ask for a new one without a mouse.
    m_captchaPicture->setFocusPolicy(Qt::StrongFocus);
    Status()->setObjectName("RegStatus");

    CaptchaPicture placeholder;
    // If no placeholder can be had, m_placeholderImage stays null and the control is simply shown
    // empty.
    if (ShowPlaceholderCaptcha(placeholder)) {
        m_placeholderImage = CaptchaToImage(placeholder);
    }
    ShowPlaceholder();

    // Comes after every control is built, because it writes to the labels, fields and buttons
    // without null checks.
    ReloadTexts();
    TraceLog("reg dlg init");
    PlaceDialog(this);
    // The first captcha comes with the first showing (StartCaptcha), as every later one.
}

// After OnClose the pop-up pointer is already null and this call does nothing; it matters when the
// dialog is destroyed without being closed.
COtpRegDlg::~COtpRegDlg() {
    CloseNoEmployeePopup();
}

// Typed entries are not cleared, but the status line goes back to its standard text, replacing any
// earlier message. A pop-up already open is not refreshed here.
void COtpRegDlg::ReloadTexts() {
    g_Language.LoadRegTexts();
    const RegTexts& texts = g_Language.m_reg;
    m_loginLabel->setText(Text(texts.itcode));
    m_passwordLabel->setText(Text(texts.reg_password));
    m_employeeLabel->setText(Text(texts.reg_employid));
    m_captchaLabel->setText(Text(texts.reg_captcha));
    m_captchaPicture->setAccessibleName(Text(texts.reg_captcha));
    m_switchLabel->setText(Text(texts.reg_noEmployid));
    for (QLabel* label :
         {m_loginLabel, m_passwordLabel, m_employeeLabel, m_captchaLabel, m_switchLabel}) {
        label->setFont(m_labelFont);
    }

    m_editLogin->SetPrompt(Text(texts.itcode));
    m_editLogin->setMaxLength(kMaxLogin);
    m_editLogin->SetTip(Text(texts.reg_itcodeTips));
    m_editPassword->SetPrompt(Text(texts.reg_password));
    m_editPassword->setMaxLength(kMaxPassword);
    m_editPassword->SetTip(Text(texts.reg_passwordTips));
    m_editEmployee->SetPrompt(Text(texts.reg_employid));
    m_editEmployee->setMaxLength(kMaxEmployeeNo);
    m_editEmployee->SetTip(Text(texts.reg_employidTips));
    m_editCaptcha->SetPrompt(Text(texts.reg_captchaTips));
    m_editCaptcha->setMaxLength(kMaxCaptcha);

    m_clearButton->setText(Text(texts.btnClear));
    m_registerButton->setText(Text(texts.reg_btnReg));
    SetStatusText(Text(texts.reg_regStatus), Qt::AlignHCenter);
}

// The no-employee switch and m_bNoEmployeeId stay as they are. While the inputs are disabled Qt
// ignores the focus request, so OnRegisterDone sets the focus again after EndBusy.
void COtpRegDlg::Clear() {
    for (PromptEdit* field : {m_editLogin, m_editPassword, m_editEmployee, m_editCaptcha}) {
        field->clear();
    }
    m_editLogin->setFocus();
}

// Takes an int so that the header need not know RegField. RegField::None gives null: OnRegister
// rules it out before calling, and OnCaptionReleased tests the pointer.
PromptEdit* COtpRegDlg::FieldWidget(int field) const {
    switch (static_cast<RegField>(field)) {
        case RegField::Login:
            return m_editLogin;
        case RegField::Password:
            return m_editPassword;
        case RegField::EmployeeNo:
            return m_editEmployee;
        case RegField::Captcha:
            return m_editCaptcha;
        default:
            return nullptr;
    }
}

void COtpRegDlg::OnEnter() {
    TraceLog("press enter");
    OnRegister();
}

void COtpRegDlg::OnRegister() {
    // Enter arrives here without going through the button, so the button's disabled state has to
    // be checked by hand. It is disabled during a registration and during a captcha fetch asked
    // for by the user.
    if (m_registering || !m_registerButton->isEnabled()) {
        return;
    }
    RegEntries entries;
    entries.login = m_editLogin->text().toStdU16String();
    entries.password = m_editPassword->text().toStdU16String();
    entries.employeeNo = m_editEmployee->text().toStdU16String();
    entries.captcha = m_editCaptcha->text().toStdU16String();
    entries.noEmployeeId = m_bNoEmployeeId;
    const RegEntryDecision decision = CheckRegEntries(entries);
    // This copy serves only the check, as StartRegisterThread reads the fields again. Wiping
    // before the branch covers both the refused and the accepted entries.
    WipeString(entries.password);
    if (decision.focus != RegField::None) {
        FieldWidget(static_cast<int>(decision.focus))->setFocus();
        SetStatusText(Text(GetLanguageText(decision.statusKey)), Qt::AlignHCenter);
        return;
    }
    BeginBusy(kBusyRegister);
}

// The switch and the captcha picture stay enabled. OnCaptchaDoubleClick turns away requests by
// itself, and flipping the switch during a registration does not alter it, since its entries were
// copied at the start.
void COtpRegDlg::SetInputsEnabled(bool enabled) {
    for (QWidget* widget :
         {static_cast<QWidget*>(m_editCaptcha), static_cast<QWidget*>(m_editEmployee),
          static_cast<QWidget*>(m_editLogin), static_cast<QWidget*>(m_editPassword),
          static_cast<QWidget*>(m_clearButton), static_cast<QWidget*>(m_registerButton)}) {
        widget->setEnabled(enabled);
    }
}

void COtpRegDlg::BeginBusy(int kind) {
    // Must precede the start: when a request is refused, the start function calls EndBusy before
    // returning, and disabling the inputs after that would leave them locked.
    SetInputsEnabled(false);
    ShowBusyIndicator(this);
    if (kind == kBusyRegister) {
        StartRegisterThread();
    } else if (kind == kBusyCaptcha) {
        // The user asked for this picture, so the 2000 ms wait is skipped.
        m_nCaptchaDelay = 0;
        StartCaptchaThread();
    }
}

// Also runs after a background fetch that never went through BeginBusy, so it has to cope with
// inputs already enabled and no indicator open.
void COtpRegDlg::EndBusy() {
    SetInputsEnabled(true);
    CloseBusyIndicator(this);
}

// Leaves out BeginBusy on purpose of the flow: the fields stay usable during the wait and the
// fetch, and a registration may start meanwhile.
void COtpRegDlg::StartCaptcha() {
    m_nCaptchaDelay = kCaptchaDelayMs;
    StartCaptchaThread();
}

bool COtpRegDlg::IsCaptchaBusy() const {
    return m_requests->IsCaptchaBusy();
}

void COtpRegDlg::StartCaptchaThread() {
    const WindowHandle dialog = Handle();
    // The callback carries only the window handle, not the dialog pointer; members are touched
    // later, in OnCaptchaDone.
    const bool started = m_requests->StartCaptcha(
        m_nCaptchaDelay, [dialog] { SendMessage(dialog, WM_REG_MESSAGE, 0, kCaptchaDone); });
    // A refused start will not report back for this call, so a busy state is ended here, unless a
    // registration owns it.
    if (!started && !m_registering) {
        EndBusy();
    }
}

void COtpRegDlg::OnCaptchaDone() {
    const RegistrationRequests::CaptchaOutcome outcome = m_requests->TakeCaptcha();
    QImage image;
    if (outcome.picture) {
        image = CaptchaToImage(*outcome.picture);
    }
    // "OK" alone is not enough: the picture must also convert to an image, or the user would have
    // nothing to answer.
    if (outcome.result == u"OK" && !image.isNull()) {
        m_captchaImage = image;
        ShowCaptcha(image);
        // Picture and session change together, so the session sent with a registration belongs to
        // the digits the user could see.
        m_shownSession = outcome.session;
        // Digits typed for the previous picture no longer answer anything.
        m_editCaptcha->clear();
        SetStatusText(Text(g_Language.m_reg.reg_regStatus), Qt::AlignHCenter);
    } else {
        ShowPlaceholder();
        // The server's session changed, but no picture of it can be answered.
        m_shownSession.clear();
        // A result other than "OK" is itself the message to show. "OK" without a usable picture
        // gets the err_netPrase text instead.
        const std::u16string text =
            outcome.result == u"OK" ? GetLanguageText("err_netPrase") : outcome.result;
        SetStatusText(Text(text), Qt::AlignHCenter);
    }
    // A registration running meanwhile ends the busy state itself.
    if (!m_registering) {
        EndBusy();
    }
}

void COtpRegDlg::StartRegisterThread() {
    // From here until OnRegisterDone or a refused start, a second registration and a captcha
    // double click are turned away, and a finishing captcha fetch leaves the busy state alone.
    m_registering = true;
    RegistrationRequests::Entries entries;
    entries.login = WideToUtf8(m_editLogin->text().toStdU16String());
    entries.password = WideToUtf8(m_editPassword->text().toStdU16String());
    entries.employeeNo = WideToUtf8(m_editEmployee->text().toStdU16String());
    entries.captcha = WideToUtf8(m_editCaptcha->text().toStdU16String());
    const WindowHandle dialog = Handle();
    // The session of the shown picture goes along because a background fetch may replace it before
    // the request is sent; that case comes back as outcome.stale.
    const bool started = m_requests->StartRegister(std::move(entries), m_shownSession, [dialog] {
        SendMessage(dialog, WM_REG_MESSAGE, 0, kRegisterDone);
    });
    if (!started) {
        m_registering = false;
        EndBusy();
    }
}

void COtpRegDlg::OnRegisterDone() {
    const RegistrationRequests::RegisterOutcome outcome = m_requests->TakeRegister();
    const std::u16string& result = outcome.result;
    // Cleared before the retry message below, so that a captcha start refused there can end the
    // busy state.
    m_registering = false;
    // Only the digits are out of date, so login, password and employee number are kept. No fetch
    // is started, as the newer picture is already shown.
    if (outcome.stale) {
        // A newer picture replaced the answered one; it is on the screen now.
        TraceLog("captcha replaced before the registration was sent");
        m_editCaptcha->clear();
        SetStatusText(Text(GetLanguageText("err_reg_input_captcha1")), Qt::AlignHCenter);
        EndBusy();
        m_editCaptcha->setFocus();
        return;
    }
    // The result is display text, not a code (it goes to the status line below), so the classifier
    // is given the localized network messages to compare it with.
    const RegOutcome kind = ClassifyRegResult(result, GetLanguageText("err_netConnect"),
                                              GetLanguageText("err_netPrase"));
    if (kind == RegOutcome::Enrolled) {
        Clear();
        RequestNextDialog(DLG_SETPIN);
        EndBusy();
        return;
    }
    // A network failure says nothing against the entries, so only the digits are dropped and the
    // user need not retype the rest. Any other refusal empties all four fields.
    if (kind == RegOutcome::Network) {
        m_editCaptcha->clear();
    } else {
        Clear();
    }
    SetStatusText(Text(result), Qt::AlignHCenter);
    // OnMessage turns this into StartCaptcha: the new picture comes after 2000 ms in the
    // background, while the fields are usable again.
    SendMessage(Handle(), WM_REG_MESSAGE, 0, iMESSAGE_CAPTCHA_RETRY);
    // Has to come before setFocus, because Qt ignores a focus request on a disabled widget.
    EndBusy();
    (kind == RegOutcome::Network ? m_editCaptcha : m_editLogin)->setFocus();
}

// Handled events return true and go no further; everything else passes to the base class. Repeats
// from a held Space are turned away by OnCaptchaDoubleClick while a fetch is running.
bool COtpRegDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_captchaPicture && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OnCaptchaDoubleClick();
        return true;
    }
    if (watched == m_captchaPicture && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        OnCaptchaDoubleClick();
        return true;
    }
    return DialogBase::eventFilter(watched, event);
}

void COtpRegDlg::OnCaptchaDoubleClick() {
    TraceLog("OnLButtonDblClk");
    // The keyboard path has no mouse position, so the centre of the control is logged for both
    // paths.
    const QPoint point = m_captchaPicture->geometry().center();
    TraceLog("OnLButtonDblClk point.x =" + std::to_string(point.x()) +
             ",point.y =" + std::to_string(point.y()));
    // Checked before BeginBusy, so a request turned away does not disturb the inputs. A background
    // fetch from StartCaptcha counts too.
    if (m_requests->IsCaptchaBusy()) {
        TraceLog("processCaptchaing...");
        return;
    }
    if (m_registering) {
        TraceLog("registering: no new captcha now");
        return;
    }
    TraceLog("start processCaptcha...");
    BeginBusy(kBusyCaptcha);
}

void COtpRegDlg::ShowCaptcha(const QImage& image) {
    // A picture larger than the control is scaled down to fit it, keeping its proportions.
    const QSize box = m_captchaPicture->size();
    QImage shown = image;
    // A 120 x 30 picture in a 60 x 20 box becomes 60 x 15. A smaller picture is not enlarged, and
    // a null one empties the control.
    if (image.width() > box.width() || image.height() > box.height()) {
        shown = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    m_captchaPicture->setPixmap(QPixmap::fromImage(shown));
    m_captchaPicture->update();
}

void COtpRegDlg::ShowPlaceholder() {
    // A null m_captchaImage is how CaptchaImage() tells callers that only the placeholder is on
    // screen.
    m_captchaImage = QImage();
    ShowCaptcha(m_placeholderImage);
}

QImage COtpRegDlg::ShownCaptcha() const {
    return m_captchaPicture->pixmap().toImage();
}

AutoClosePopup* COtpRegDlg::NoEmployeePopup() const {
    return m_popup.data();
}

void COtpRegDlg::OnSwitch(bool on) {
    m_bNoEmployeeId = on;
    if (on) {
        m_editEmployee->clear();
        // Read-only rather than disabled: SetInputsEnabled enables this field again after every
        // busy period, which would undo a disabled state but leaves read-only in force. The number
        // cleared above is not restored when the switch goes back.
        m_editEmployee->setReadOnly(true);
        OpenNoEmployeePopup();
    } else {
        m_editEmployee->setReadOnly(false);
        CloseNoEmployeePopup();
    }
}

void COtpRegDlg::OpenNoEmployeePopup() {
    // Closing the earlier pop-up first keeps at most one open, since m_popup can follow only one.
    CloseNoEmployeePopup();
    // The pop-up is captioned with the catalogue's word for registration ("\u6ce8\u518c" in
    // Chinese), so an English dialog does not open a Chinese caption.
    auto* popup = new AutoClosePopup(this, Text(g_Language.m_reg.reg_btnReg));
    popup->setObjectName("NoEmIdPopup");
    auto* content = new CNoEmIdTipsDlg(popup->Content());
    // Leaves room for the caption and a thin edge: content of 400 x 200 with a 24 px caption gives
    // 402 x 225.
    popup->resize(content->width() + 2, content->height() + popup->CaptionHeight() + 1);
    const QRect frame = frameGeometry();
    // The downward offset depends on where the dialog stands on the screen: a frame top of 300
    // adds 20, so the pop-up opens at 320.
    popup->ShowAt(QPoint(frame.left() + 2, frame.top() + frame.top() / 15), kPopupCloseMs);
    m_popup = popup;
}

void COtpRegDlg::CloseNoEmployeePopup() {
    // m_popup is a QPointer, so a pop-up that has already been deleted reads as null here.
    if (m_popup) {
        m_popup->close();
    }
    m_popup = nullptr;
}

void COtpRegDlg::AskUpgrade() {
    if (!m_upgradeQuestion) {
        TraceLog("no upgrade dialog in this build: the upgrade question is not asked");
        return;
    }
    const int answer = ShowMsgBox(GetLanguageText("update_check"), true, false, this);
    if (answer == kMsgBoxFirstButton) {
        SendMainMessage(0, iMESSAGE_SHOW_UPGRADE);
    }
    // Reset whichever button was chosen, not only when the upgrade dialog is requested.
    g_bMsgBoxShown = false;
}

intptr_t COtpRegDlg::OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    if (msg != WM_REG_MESSAGE) {
        return DialogBase::OnMessage(msg, wParam, lParam);
    }
    switch (lParam) {
        case iMESSAGE_CAPTCHA_RETRY:
            StartCaptcha();
            break;
        case iMESSAGE_ASK_UPGRADE_LATER: {
            const WindowHandle dialog = Handle();
            // The delayed callback only sends a message, so the question itself is asked from
            // OnMessage. Whether it is allowed is checked then, not when the delay starts.
            m_requests->StartDelayed(kUpgradeQuestionDelayMs, [dialog] {
                SendMessage(dialog, WM_REG_MESSAGE, 0, iMESSAGE_NEED_UPGRADE);
            });
            break;
        }
        case iMESSAGE_NEED_UPGRADE:
            AskUpgrade();
            break;
        case kCaptchaDone:
            OnCaptchaDone();
            break;
        case kRegisterDone:
            OnRegisterDone();
            break;
        // Unknown codes of WM_REG_MESSAGE are ignored and answered with 0; they are not passed to
        // the base class.
        default:
            break;
    }
    return 0;
}

void COtpRegDlg::OnClose() {
    // The request for no further dialog is made before the base class handles the close.
    RequestNextDialog(DLG_NONE);
    CloseNoEmployeePopup();
    DialogBase::OnClose();
}

// After a move the focus goes to the field that RegFocusAfterMove picks from the current entries.
// The position passed in is unused, as SaveDialogPosition is given the dialog itself.
void COtpRegDlg::OnCaptionReleased(QPoint /*topLeft*/) {
    SaveDialogPosition(this, g_iCurDlg);
    RegEntries entries;
    entries.login = m_editLogin->text().toStdU16String();
    entries.password = m_editPassword->text().toStdU16String();
    entries.employeeNo = m_editEmployee->text().toStdU16String();
    entries.captcha = m_editCaptcha->text().toStdU16String();
    entries.noEmployeeId = m_bNoEmployeeId;
    const RegField field = RegFocusAfterMove(entries);
    // The password copy was needed only to choose the field.
    WipeString(entries.password);
    // Null means no field was picked, and the focus stays where it is.
    if (PromptEdit* widget = FieldWidget(static_cast<int>(field))) {
        widget->setFocus();
    }
}

}  // namespace zotp
