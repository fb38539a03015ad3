#include "otp/COtpShowDlg.h"

#include <QKeyEvent>
#include <QLabel>

#include "clock/Clock.h"
#include "crypto/Encoding.h"
#include "i18n/Language.h"
#include "otp/ClockTrust.h"
#include "otp/OtpGenerator.h"
#include "otp/OtpPageRules.h"
#include "platform/Clipboard.h"
#include "platform/NumericIndicator.h"
#include "platform/Pictures.h"
#include "platform/ProgressBar.h"
#include "platform/SvgButton.h"
#include "shell/DialogControls.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"

namespace zotp {

namespace {

constexpr std::size_t kMaxClipboardChars = 65535;
constexpr int kCopyImagePixels = 36;

}  // namespace

COtpShowDlg::Services COtpShowDlg::Services::Program() {
    Services services;
    // The only texts the program copies are codes and the key check value: marked secret.
    services.clipboard = [](const std::u16string& text) {
        return Clipboard::SetSecretText(QString::fromStdU16String(text));
    };
    return services;
}

COtpShowDlg::COtpShowDlg(Services services, QWidget* parent)
    : DialogBase(parent, Kind::ChildPage), m_services(std::move(services)) {
    setObjectName("OtpPage");
    Pictures::Init();
    SetBackgroundPicture(Pictures::Render(Pictures::kBackground), BackgroundMode::Tile);
    SetClientSizeDlu(277, 141);

    m_indicator = new NumericIndicator(Client());
    m_indicator->setObjectName("OtpIndicator");
    m_indicator->setGeometry(DluRect(30, 35, 158, 50));
    m_indicator->SetCells(6);
    m_indicator->SetDecimals(0);
    m_indicator->SetSeparatorWidth(2);

    m_copyButton = new SvgButton(Client());
    m_copyButton->setObjectName("OtpCopyButton");
    m_copyButton->setGeometry(DluRect(211, 35, 41, 50));
    connect(m_copyButton, &QPushButton::clicked, this, [this] { CopyCode(); });

    m_progress = new ProgressBar(Client());
    m_progress->setObjectName("OtpProgress");
    m_progress->setGeometry(DluRect(30, 97, 158, 6));
    m_progress->SetRange(0, 100);
    m_progress->setTextVisible(false);

    // The status text takes the focus after a copy, so Ctrl+C keeps reaching the page.
    m_status = new QLabel(Client());
    m_status->setObjectName("OtpStatus");
    m_status->setGeometry(DluRect(32, 14, 231, 17));
    m_status->setFocusPolicy(Qt::ClickFocus);
    m_status->setFont(MakeDialogFont(font(), 0));
    m_status->setWordWrap(true);  // the clock warning may take a second line
    m_status->clear();

    ApplyCopyButtonLook();
    // Before an unlock there is no key and so no code to show; the page fills at its start.
    if (!CurrentCredential.keyHex.empty()) {
        ShowCurrentCode();
    }
    m_timerWanted = true;
}

COtpShowDlg::~COtpShowDlg() {
    Clipboard::ClearIfHolds(m_copiedCode);
}

void COtpShowDlg::ShowCurrentCode() {
    TakeCode(0);
}

void COtpShowDlg::RefreshCode() {
    TakeCode(isVisible() ? kCodeAnimationMs : 0);
}

void COtpShowDlg::TakeCode(int animationMs) {
    const std::int64_t now = GetClock().UtcSeconds();
    m_shownStep = MinuteCounter(now);
    m_strCode = OtpCodeForStep(m_shownStep);
    m_indicator->SetValue(CodeValue(m_strCode), animationMs);
    m_indicator->update();
}

void COtpShowDlg::ApplyCopyButtonLook() {
    m_copyButton->SetImage(Pictures::kCopy, QSize(kCopyImagePixels, kCopyImagePixels),
                           SvgButton::ImagePlace::Above);
    m_copyButton->setFont(MakeDialogFont(font(), 0));
    m_copyButton->setText(ToQString(g_Language.m_mainTab.tab_otpCopy));
    // A screen reader reads the code as its digits and the bar as the part of the minute gone.
    m_indicator->setAccessibleDescription(ToQString(g_Language.m_mainTab.tab_otp));
    m_progress->setAccessibleName(ToQString(g_Language.m_mainTab.tab_otp_des));
    if (m_clockOffset) {
        ClearStatus();  // the warning in the new language
    }
}

void COtpShowDlg::RestartTimer() {
    m_timerWanted = true;
    KillTimer(kTimerId);
    if (isVisible()) {
        SetTimer(kTimerId, kTimerPeriodMs);
    }
}

void COtpShowDlg::StopTimer() {
    m_timerWanted = false;
    KillTimer(kTimerId);
}

void COtpShowDlg::ClearStatus() {
    m_copiedNoteShown = false;
    m_status->setText(StandingStatus());
}

void COtpShowDlg::ShowStatusOfNewMinute() {
    if (!m_copiedCode.isEmpty() && m_copiedStep != m_shownStep && Clipboard::Holds(m_copiedCode)) {
        m_status->setText(ToQString(GetLanguageText("copydata_ended")));
        m_copiedNoteShown = true;
        return;
    }
    ClearStatus();
}

QString COtpShowDlg::StandingStatus() const {
    if (!m_clockOffset) {
        return {};
    }
    const MainTabTexts& texts = g_Language.m_mainTab;
    const ClockWarningTexts warning = {texts.tab_clockFast,   texts.tab_clockSlow,
                                       texts.tab_clockDay,    texts.tab_clockHour,
                                       texts.tab_clockMinute, texts.tab_clockSecond};
    return ToQString(ClockWarningText(*m_clockOffset, warning));
}

void COtpShowDlg::ShowClockWarning(std::int64_t offsetSeconds) {
    m_clockOffset = offsetSeconds;
    ClearStatus();
}

void COtpShowDlg::ForgetClockWarning() {
    m_clockOffset.reset();
    ClearStatus();
}

QString COtpShowDlg::StatusText() const {
    return m_status->text();
}

void COtpShowDlg::OnTimer(unsigned id) {
    if (id == kClipboardTimerId) {
        LetCopiedCodeLeave(GetClock().UtcSeconds());
        return;
    }
    Tick();
}

void COtpShowDlg::Tick() {
    const Clock& clock = GetClock();
    m_progress->SetPosition(ProgressForSecond(SecondOfMinute(clock.LocalSeconds())));
    LetCopiedCodeLeave(clock.UtcSeconds());
    if (IsCodeStale(m_shownStep, clock.UtcSeconds())) {
        RefreshCode();
        ShowStatusOfNewMinute();
    }
}

void COtpShowDlg::LetCopiedCodeLeave(std::int64_t utcSeconds) {
    if (m_copiedCode.isEmpty() || !CopiedCodeMayLeave(m_copiedStep, m_copiedAt, utcSeconds)) {
        return;
    }
    // Whatever the user copied since stays on the clipboard.
    Clipboard::ClearIfHolds(m_copiedCode);
    m_copiedCode.clear();
    KillTimer(kClipboardTimerId);
    if (m_copiedNoteShown) {
        ClearStatus();
    }
}

bool COtpShowDlg::PreviewKey(QKeyEvent* event) {
    if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) {
        CopyCode();
        return true;
    }
    return DialogBase::PreviewKey(event);
}

void COtpShowDlg::showEvent(QShowEvent* event) {
    DialogBase::showEvent(event);
    if (m_timerWanted && !IsTimerRunning(kTimerId)) {
        // Back on screen after the timer slept: the progress of this second, and the code of
        // this minute straight away if the minute changed meanwhile.
        const Clock& clock = GetClock();
        m_progress->SetPosition(ProgressForSecond(SecondOfMinute(clock.LocalSeconds())));
        LetCopiedCodeLeave(clock.UtcSeconds());
        if (IsCodeStale(m_shownStep, clock.UtcSeconds())) {
            ShowCurrentCode();
            ShowStatusOfNewMinute();
        }
        SetTimer(kTimerId, kTimerPeriodMs);
    }
    // While the page is shown the status text holds the focus, away from the copy button,
    // so Ctrl+C reaches the page as soon as the window opens.
    m_status->setFocus();
}

void COtpShowDlg::hideEvent(QHideEvent* event) {
    DialogBase::hideEvent(event);
    KillTimer(kTimerId);  // the page's timer sleeps with it; m_timerWanted stays
}

bool COtpShowDlg::CopyCode() {
    const std::int64_t now = GetClock().UtcSeconds();
    // The timer's tick after a change of minute may be up to a second late, and it sleeps
    // while the page is hidden (a copy from the tray): never copy a code whose minute is over.
    if (IsCodeStale(m_shownStep, now)) {
        ShowCurrentCode();
    }
    // The value the indicator is heading for: the current code, also mid-animation.
    const std::string digits = FormatCodeForCopy(m_indicator->Value());
    const std::u16string text = GbkToWide(digits);
    const bool copied = CopyTextToClipboard(&text, m_services.clipboard);
    if (copied) {
        m_copiedCode = QString::fromStdU16String(text);
        m_copiedStep = m_shownStep;
        m_copiedAt = now;
        SetTimer(kClipboardTimerId, kTimerPeriodMs);
    }
    ShowCopyOutcome(copied);
    return copied;
}

void COtpShowDlg::ShowCopyOutcome(bool copied) {
    m_copiedNoteShown = false;
    m_status->setFocus();
    m_status->setText(ToQString(GetLanguageText(copied ? "copydata_success" : "copydata_fail")));
}

bool COtpShowDlg::CopyTextToClipboard(const std::u16string* text, const ClipboardWriter& writer) {
    if (text == nullptr) {
        return true;
    }
    return writer(text->substr(0, kMaxClipboardChars));
}

}  // namespace zotp
