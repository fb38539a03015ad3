/*
 * Builds the account page and runs its three actions, keeping slow work off the user-interface
 * thread. Copy and sync both put their result text into a lock-protected status shared with the
 * worker, and ShowStatus moves it from there to the label. Workers hold only that shared status,
 * the window handle and copied functions, and reach the page through WM_PROGRESS_MESSAGE, which
 * OnMessage turns into widget changes. Each result shown also starts a delayed message that
 * empties the line.
 */
#include "pages/COtpInfoDlg.h"

#include <QLabel>
#include <chrono>
#include <thread>

#include "net/BackgroundRequest.h"

#include "crypto/Encoding.h"
#include "deploy/DeploymentSettings.h"
#include "i18n/Language.h"
#include "net/HttpUtil.h"
#include "otp/COtpShowDlg.h"
#include "pages/InfoPageRules.h"
#include "platform/LinkButton.h"
#include "platform/Pictures.h"
#include "platform/UrlOpener.h"
#include "shell/DialogControls.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"

namespace zotp {

namespace {

const QColor kCaptionColor(0, 0, 0);
// A colour reference keeps red in its lowest byte: 0x64 is 100, 0x95 is 149 and 0xED is 237.
const QColor kValueColor(100, 149, 237);  // colour reference 0xED9564

// Changes one role in a copy of the label's own palette, so its other colours stay as they are.
void SetTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

COtpInfoDlg::Services COtpInfoDlg::Services::Program() {
    Services services;
    services.sync = [] { return GetHttpUtil().SyncTime(); };
    // This blocks the thread it runs on for the whole time, so it must be called on a worker and
    // not on the user-interface thread.
    services.clearerWait = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStatusClearMs));
    };
    services.clipboard = COtpShowDlg::Services::Program().clipboard;
    return services;
}

COtpInfoDlg::COtpInfoDlg(Services services, QWidget* parent)
    : DialogBase(parent, Kind::ChildPage), m_services(std::move(services)) {
    setObjectName("InfoPage");
    Pictures::Init();
    SetBackgroundPicture(Pictures::Render(Pictures::kBackground), BackgroundMode::Tile);
    SetClientSizeDlu(277, 141);
    m_pageFont = MakeDialogFont(font(), 3);

    m_status = MakeControl<QLabel>(Client(), "InfoStatus", DluRect(19, 8, 239, 20));
    m_status->setAlignment(Qt::AlignCenter);
    m_picture = MakeControl<QLabel>(Client(), "InfoPicture", DluRect(20, 30, 58, 53));
    m_picture->setAlignment(Qt::AlignCenter);
    // The picture is fitted to the label's size at this moment, so the label has to be created
    // with its rectangle first.
    m_picture->setPixmap(Pictures::RenderFitted(Pictures::kLogo, m_picture->size()));
    m_keyCaption = MakeControl<QLabel>(Client(), "InfoKeyCaption", DluRect(98, 38, 64, 12));
    m_keyValue = MakeControl<QLabel>(Client(), "InfoKeyValue", DluRect(164, 38, 96, 12));
    m_loginCaption = MakeControl<QLabel>(Client(), "InfoLoginCaption", DluRect(98, 67, 64, 12));
    m_loginValue = MakeControl<QLabel>(Client(), "InfoLoginValue", DluRect(164, 67, 96, 12));
    // A label takes no focus by default; this lets a click give it focus without adding it to the
    // Tab order.
    m_loginValue->setFocusPolicy(Qt::ClickFocus);
    m_copyButton = MakeControl<LinkButton>(Client(), "InfoCopyButton", DluRect(48, 104, 60, 12));
    m_syncButton = MakeControl<LinkButton>(Client(), "InfoSyncButton", DluRect(111, 104, 60, 12));
    m_helpButton = MakeControl<LinkButton>(Client(), "InfoHelpButton", DluRect(174, 104, 60, 12));
    connect(m_copyButton, &QAbstractButton::clicked, this, [this] { OnCopyKeyCheck(); });
    connect(m_syncButton, &QAbstractButton::clicked, this, [this] { OnSyncTime(); });
    connect(m_helpButton, &QAbstractButton::clicked, this, [this] { OnHelpPage(); });

    // Has to come last: it dereferences every caption, value, button and the status label created
    // above.
    ReloadTexts();
}

void COtpInfoDlg::ReloadTexts() {
    const MainTabTexts& texts = g_Language.m_mainTab;
    for (QLabel* caption : {m_keyCaption, m_loginCaption}) {
        caption->setFont(m_pageFont);
        SetTextColor(caption, kCaptionColor);
    }
    m_keyCaption->setText(ToQString(texts.tab_keyValue));
    m_loginCaption->setText(ToQString(texts.tab_itCode));
    for (QLabel* value : {m_keyValue, m_loginValue}) {
        value->setFont(m_pageFont);
        SetTextColor(value, kValueColor);
    }
    m_keyValue->setText(ToQString(GbkToWide(CurrentCredential.keyCheck)));
    m_loginValue->setText(ToQString(GbkToWide(CurrentCredential.itCode)));
    m_copyButton->setText(ToQString(texts.tab_getInfo));
    m_syncButton->setText(ToQString(texts.tab_syncTime));
    m_helpButton->setText(ToQString(texts.tab_helpPage));
    for (LinkButton* button : {m_copyButton, m_syncButton, m_helpButton}) {
        button->setFont(m_pageFont);
    }
    // Empties only the label. The text in m_strStatus stays until the next result overwrites it,
    // and ShowStatus would bring it back.
    m_status->clear();
    SetTextColor(m_status, kCaptionColor);
    m_status->setFont(font());
}

// The page keeps no credential copy of its own beyond the label texts, so a changed
// CurrentCredential becomes visible only through this call or ReloadTexts.
void COtpInfoDlg::RefreshValues() {
    m_status->clear();
    m_keyValue->setText(ToQString(GbkToWide(CurrentCredential.keyCheck)));
    m_loginValue->setText(ToQString(GbkToWide(CurrentCredential.itCode)));
}

void COtpInfoDlg::showEvent(QShowEvent* event) {
    DialogBase::showEvent(event);
    // The login value holds the focus while the page is shown, so no button keeps a
    // focus frame.
    m_loginValue->setFocus();
}

QString COtpInfoDlg::StatusText() const {
    return m_status->text();
}

// Runs wholly on the calling thread, yet passes its result through the same shared status as the
// sync worker, so both outcomes are displayed by one path.
void COtpInfoDlg::OnCopyKeyCheck() {
    const std::u16string keyCheck = GbkToWide(CurrentCredential.keyCheck);
    const bool copied = COtpShowDlg::CopyTextToClipboard(&keyCheck, m_services.clipboard);
    SetStatus(GetLanguageText(copied ? "copydata_success" : "copydata_fail"));
    ShowStatus();
    StartStatusClearer();
}

void COtpInfoDlg::OnSyncTime() {
    // Disabled before the worker starts, so a second click cannot begin another request while one
    // is running. The kSyncFinished handler enables the buttons again.
    SetButtonsEnabled(false);
    ShowBusyIndicator(this);
    // Copied into locals so that the lambda captures no pointer to the page, which may be
    // destroyed before the request ends.
    const SyncOperation operation = m_services.sync;
    const WindowHandle page = Handle();
    // The language texts are read on this thread; the worker only makes the request.
    const std::u16string success = GetLanguageText("syncutc_success");
    const std::u16string failure = GetLanguageText("syncutc_fail");
    const bool started =
        BackgroundRequest::Start([status = m_strStatus, page, operation, success, failure] {
            // The request runs before the lock is taken; otherwise ShowStatus on the
            // user-interface thread could block for as long as the server takes.
            const std::u16string result = operation();
            {
                // The inner scope releases the lock before the messages go out. The kSyncReported
                // handler locks the same mutex, so a send that waits for its handler would
                // deadlock if it were still held.
                std::lock_guard<std::mutex> lock(status->lock);
                status->text = SyncStatusText(result, success, failure);
            }
            // The text is already stored at this point. The finishing message goes first, so the
            // busy indicator is closed before the result is displayed and its clearing delay
            // begins.
            SendMessage(page, WM_PROGRESS_MESSAGE, 0, kSyncFinished);
            SendMessage(page, WM_PROGRESS_MESSAGE, 0, kSyncReported);
        });
    // Without a worker no kSyncFinished will arrive, so the buttons and the busy indicator are
    // restored here.
    if (!started) {
        SetButtonsEnabled(true);
        CloseBusyIndicator(this);
    }
}

void COtpInfoDlg::OnHelpPage() {
    UrlOpener::Open(QString::fromStdString(GetDeploymentSettings().helpUrl));
}

intptr_t COtpInfoDlg::OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    // Only this message with a zero wParam belongs to the page; everything else goes to the base
    // class. Unknown lParam codes are consumed without effect and also return 0.
    if (msg != WM_PROGRESS_MESSAGE || wParam != 0) {
        return DialogBase::OnMessage(msg, wParam, lParam);
    }
    switch (lParam) {
        case kSyncReported:
            ShowStatus();
            StartStatusClearer();
            break;
        case kSyncFinished:
            SetButtonsEnabled(true);
            setEnabled(true);
            CloseBusyIndicator(this);
            break;
        case kClearStatus:
            m_status->clear();
            break;
        default:
            break;
    }
    return 0;
}

void COtpInfoDlg::SetStatus(const std::u16string& text) {
    std::lock_guard<std::mutex> lock(m_strStatus->lock);
    m_strStatus->text = text;
}

// Touches a widget, so it must run on the user-interface thread; the lock is needed because a sync
// worker may be writing the text meanwhile.
void COtpInfoDlg::ShowStatus() {
    std::lock_guard<std::mutex> lock(m_strStatus->lock);
    m_status->setText(ToQString(m_strStatus->text));
}

// Every call starts its own wait. With the ten-second wait, a result shown at 0 s and another at 6
// s means the first clearer empties the line at 10 s, and the second finds it empty at 16 s unless
// a newer result has appeared.
void COtpInfoDlg::StartStatusClearer() {
    const ClearerWait wait = m_services.clearerWait;
    const WindowHandle page = Handle();
    // A clearer is never cancelled: it empties whatever the status line shows by then.
    BackgroundRequest::Start([page, wait] {
        wait();
        SendMessage(page, WM_PROGRESS_MESSAGE, 0, kClearStatus);
    });
}

void COtpInfoDlg::SetButtonsEnabled(bool enabled) {
    for (LinkButton* button : {m_copyButton, m_syncButton, m_helpButton}) {
        button->setEnabled(enabled);
    }
}

}  // namespace zotp
