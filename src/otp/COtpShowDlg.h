// The OTP page, first tab of the main tabbed window: the current code in a numeric
// indicator, a progress bar over the seconds of the minute and a copy button (also
// Ctrl+C). A one-second timer moves the bar and fetches a new code once the shown one's
// minute has passed.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/DialogBase.h"

class QLabel;

namespace zotp {

class NumericIndicator;
class ProgressBar;
class SvgButton;

class COtpShowDlg : public DialogBase {
    Q_OBJECT
public:
    enum { IDD = 156 };
    static constexpr unsigned kTimerId = 1;
    static constexpr unsigned kTimerPeriodMs = 1000;
    // Runs only while a copied code waits to leave the clipboard, also while the page is
    // hidden or stopped, so a code copied before closing the window does not outlive its
    // minute there.
    static constexpr unsigned kClipboardTimerId = 2;
    static constexpr int kCodeAnimationMs = 500;

    // What puts text on the clipboard; true when it is there.
    using ClipboardWriter = std::function<bool(const std::u16string&)>;

    // What the page works with besides its widgets.
    struct Services {
        ClipboardWriter clipboard;

        // The program's own: the system clipboard, the text marked secret (kept out of
        // clipboard histories).
        static Services Program();
    };

    explicit COtpShowDlg(Services services = Services::Program(), QWidget* parent = nullptr);
    // A copied code still on the clipboard leaves it with the page: nothing would take it
    // away at the end of its minute, and a clipboard manager could keep it after the exit.
    ~COtpShowDlg() override;

    // Takes the current code from the generator and shows it at once, without the digit
    // animation: the page never shows a code of another key or minute on its way there.
    void ShowCurrentCode();
    // Takes a new code for a change of minute; the digits run to it while the page is on
    // screen.
    void RefreshCode();
    // Copy button picture, font and caption; again after a language change.
    void ApplyCopyButtonLook();
    // Starts and stops timer 1 with its one-second period. A started timer ticks only while
    // the page is on screen: in the tray the program sleeps, and a page shown again catches
    // up at once (progress, and the code of the minute without the digit animation).
    void RestartTimer();
    void StopTimer();
    // Empties the status line, back to the clock warning when there is one.
    void ClearStatus();
    // Shows that this PC's clock is offsetSeconds (PC minus server) away from the server's,
    // so codes may be refused. The warning stays the page's standing status (a copy's
    // outcome shows over it until the minute changes) until it is forgotten at the next
    // device check.
    void ShowClockWarning(std::int64_t offsetSeconds);
    void ForgetClockWarning();
    // The copy of the current code (button 1013, Ctrl+C, or the tray menu's Copy code): a
    // shown code whose minute has passed is replaced first. The copied code stays on the
    // clipboard until its minute has passed and at least 20 seconds after the copy, and then
    // leaves it unless something else was copied since. True when the code was copied; the
    // status line says which.
    bool CopyCode();

    // Puts `text` on the clipboard with `writer`; a null text is a success that leaves the
    // clipboard alone. At most 65,535 characters are taken.
    static bool CopyTextToClipboard(const std::u16string* text, const ClipboardWriter& writer);

    const std::string& CodeText() const { return m_strCode; }
    ProgressBar* Progress() const { return m_progress; }
    QString StatusText() const;

    void OnTimer(unsigned id) override;
    bool PreviewKey(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Tick();
    void TakeCode(int animationMs);
    void ShowCopyOutcome(bool copied);
    void LetCopiedCodeLeave(std::int64_t utcSeconds);
    QString StandingStatus() const;
    // The status after the shown code changed: the note that the code on the clipboard is from
    // the minute just ended while it is still there, else the standing status.
    void ShowStatusOfNewMinute();

    NumericIndicator* m_indicator = nullptr;
    SvgButton* m_copyButton = nullptr;
    ProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    Services m_services;
    std::string m_strCode;
    std::uint32_t m_shownStep = 0;              // the minute the shown code belongs to
    std::optional<std::int64_t> m_clockOffset;  // PC minus server, when beyond the tolerance
    bool m_timerWanted = false;  // started and not stopped; runs while the page is shown
    // The code last copied, its minute and the time of the copy, until it left the clipboard.
    QString m_copiedCode;
    std::uint32_t m_copiedStep = 0;
    std::int64_t m_copiedAt = 0;
    bool m_copiedNoteShown = false;  // the status says the copied code is from the last minute
};

}  // namespace zotp
