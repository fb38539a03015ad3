// The OTP page driven through its widgets with a fixed clock: the code, the progress bar,
// the minute change, and the copy by button and by Ctrl+C.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "i18n/Language.h"
#include "otp/COtpShowDlg.h"
#include "otp/OtpGenerator.h"
#include "pages/DialogTestSupport.h"
#include "platform/Clipboard.h"
#include "platform/NumericIndicator.h"
#include "platform/ProgressBar.h"
#include "storage/CurrentCredential.h"

namespace zotp {
namespace {

using test::DialogTestEnvironment;
using test::FixtureText;

constexpr const char* kKeyHex = "3132333435363738393031323334353A";

QString Text(const std::string& key) {
    return QString::fromStdU16String(FixtureText(key));
}

class OtpPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        NumericIndicator::SetAnimationsEnabled(false);
        CurrentCredential.keyHex = kKeyHex;
        // The main tabbed window loads the page's texts before it makes the page.
        g_Language.LoadMainTabTexts();
    }
    void TearDown() override { NumericIndicator::SetAnimationsEnabled(true); }

    // The start of a minute whose code has a leading zero and whose next minute's code
    // differs, searched from `from` with the generator itself.
    std::int64_t MinuteWithLeadingZero(std::int64_t from) {
        for (std::int64_t t = from - from % 60;; t += 60) {
            env.Clock().Set(t);
            const std::string code = GetOtpCode();
            env.Clock().Set(t + 60);
            if (code[0] == '0' && GetOtpCode() != code) {
                return t;
            }
        }
    }

    template <class T>
    T* Child(QWidget* page, const char* name) {
        T* child = page->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    DialogTestEnvironment env;
};

TEST_F(OtpPageTest, LeadingZeroIsShownAndCopied) {
    const std::int64_t minute = MinuteWithLeadingZero(1700000000);
    env.Clock().Set(minute + 20);
    const std::string code = GetOtpCode();
    ASSERT_EQ(code.size(), 6u);
    ASSERT_EQ(code[0], '0');

    COtpShowDlg page;
    page.show();
    EXPECT_EQ(page.CodeText(), code);
    EXPECT_EQ(Child<NumericIndicator>(&page, "OtpIndicator")->ShownText(),
              QString::fromStdString(code));
    Clipboard::SetText(QString("before"));
    QTest::mouseClick(Child<QWidget>(&page, "OtpCopyButton"), Qt::LeftButton);
    EXPECT_EQ(Clipboard::Text(), QString::fromStdString(code));
    EXPECT_EQ(page.StatusText(), Text("copydata_success"));
    EXPECT_EQ(Child<QAbstractButton>(&page, "OtpCopyButton")->text(), Text("tab_otpCopy"));
}

TEST_F(OtpPageTest, ProgressFollowsTheSecondsAndTheCodeChangesAtSecondZero) {
    const std::int64_t minute = MinuteWithLeadingZero(1700000000);
    env.Clock().Set(minute + 30);
    COtpShowDlg page;
    const std::string first = page.CodeText();
    auto* progress = Child<ProgressBar>(&page, "OtpProgress");

    page.OnTimer(COtpShowDlg::kTimerId);
    EXPECT_EQ(progress->Position(), 50);
    env.Clock().Set(minute + 59);
    QTest::mouseClick(Child<QWidget>(&page, "OtpCopyButton"), Qt::LeftButton);
    page.OnTimer(COtpShowDlg::kTimerId);
    EXPECT_EQ(progress->Position(), 98);
    EXPECT_EQ(page.CodeText(), first);
    EXPECT_EQ(page.StatusText(), Text("copydata_success"));

    env.Clock().Set(minute + 60);
    page.OnTimer(COtpShowDlg::kTimerId);
    EXPECT_EQ(progress->Position(), 0);
    EXPECT_NE(page.CodeText(), first);
    EXPECT_EQ(page.CodeText(), GetOtpCode());
    EXPECT_EQ(Child<NumericIndicator>(&page, "OtpIndicator")->Value(), std::stod(page.CodeText()));
    // The code copied at second 59 is still on the clipboard, and the status says whose it is.
    EXPECT_EQ(page.StatusText(), Text("copydata_ended"));
}

TEST_F(OtpPageTest, TicksThatMissSecondZeroStillBringTheNewCode) {
    const std::int64_t minute = MinuteWithLeadingZero(1700000000);
    // Timer phase and slack: from second 59 the next tick lands on second 1 of the next
    // minute, or much later after a sleep.
    const struct {
        std::int64_t shownAt, tickAt;
    } cases[] = {{minute + 59, minute + 61},
                 {minute + 58, minute + 62},
                 {minute + 10, minute + 60 * 5 + 30}};
    for (const auto& c : cases) {
        env.Clock().Set(c.shownAt);
        COtpShowDlg page;
        const std::string shown = page.CodeText();
        env.Clock().Set(c.tickAt);
        page.OnTimer(COtpShowDlg::kTimerId);
        EXPECT_EQ(page.CodeText(), GetOtpCode()) << c.tickAt - minute;
        EXPECT_NE(page.CodeText(), shown) << c.tickAt - minute;
        EXPECT_EQ(Child<NumericIndicator>(&page, "OtpIndicator")->Value(), std::stod(GetOtpCode()));
    }
}

TEST_F(OtpPageTest, AfterAnUnlockThePageShowsTheKeysCodeAtOnce) {
    NumericIndicator::SetAnimationsEnabled(true);
    env.Clock().Set(1700000020);
    // The page is made at start, before any key is open.
    CurrentCredential.keyHex.clear();
    COtpShowDlg page;
    auto* indicator = Child<NumericIndicator>(&page, "OtpIndicator");
    page.show();
    CurrentCredential.keyHex = kKeyHex;
    page.ShowCurrentCode();
    const QString code = QString::fromStdString(GetOtpCode());
    EXPECT_FALSE(indicator->IsAnimating());
    EXPECT_EQ(indicator->ShownText(), code);

    // Another key opened later is shown at once too, never by running from the old digits.
    CurrentCredential.keyHex = "00112233445566778899aabbccddeeff";
    page.ShowCurrentCode();
    EXPECT_FALSE(indicator->IsAnimating());
    EXPECT_EQ(indicator->ShownText(), QString::fromStdString(GetOtpCode()));
    EXPECT_NE(indicator->ShownText(), code);
}

TEST_F(OtpPageTest, TheMinuteChangeRunsTheDigitsOnlyWhileOnScreen) {
    NumericIndicator::SetAnimationsEnabled(true);
    const std::int64_t minute = MinuteWithLeadingZero(1700000000);
    env.Clock().Set(minute + 59);
    COtpShowDlg page;
    auto* indicator = Child<NumericIndicator>(&page, "OtpIndicator");
    env.Clock().Set(minute + 60);
    page.OnTimer(COtpShowDlg::kTimerId);  // hidden: straight to the new code
    EXPECT_FALSE(indicator->IsAnimating());
    EXPECT_EQ(indicator->ShownText(), QString::fromStdString(GetOtpCode()));

    page.show();
    env.Clock().Set(minute + 120);
    page.OnTimer(COtpShowDlg::kTimerId);
    EXPECT_TRUE(indicator->IsAnimating());
    EXPECT_EQ(indicator->Value(), std::stod(GetOtpCode()));
}

TEST_F(OtpPageTest, CopyDuringTheDigitAnimationTakesTheNewCode) {
    NumericIndicator::SetAnimationsEnabled(true);
    const std::int64_t minute = MinuteWithLeadingZero(1700000000);
    env.Clock().Set(minute + 59);
    COtpShowDlg page;
    page.show();
    env.Clock().Set(minute + 60);
    page.OnTimer(COtpShowDlg::kTimerId);
    const std::string fresh = GetOtpCode();
    ASSERT_TRUE(Child<NumericIndicator>(&page, "OtpIndicator")->IsAnimating());
    page.CopyCode();
    EXPECT_EQ(Clipboard::Text(), QString::fromStdString(fresh));
}

TEST_F(OtpPageTest, CtrlCCopiesAndOtherKeysDoNot) {
    env.Clock().Set(1700000000);
    COtpShowDlg page;
    page.show();
    QApplication::setActiveWindow(&page);
    auto* status = Child<QLabel>(&page, "OtpStatus");
    status->setFocus();
    const QString code = QString::fromStdString(page.CodeText());

    Clipboard::SetText(QString("before"));
    const std::pair<Qt::Key, Qt::KeyboardModifiers> ignored[] = {
        {Qt::Key_C, Qt::NoModifier},
        {Qt::Key_V, Qt::ControlModifier},
        {Qt::Key_C, Qt::ShiftModifier},
    };
    for (const auto& [key, modifiers] : ignored) {
        QTest::keyClick(status, key, modifiers);
        EXPECT_EQ(Clipboard::Text(), "before") << key;
        EXPECT_TRUE(page.StatusText().isEmpty());
    }
    QTest::keyClick(status, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard::Text(), code);
    EXPECT_EQ(page.StatusText(), Text("copydata_success"));
}

TEST_F(OtpPageTest, CopiedCodeIsSecretAndLeavesTheClipboardWhenItsMinuteEnds) {
    const std::int64_t minute = MinuteWithLeadingZero(1700000000);
    env.Clock().Set(minute + 30);
    COtpShowDlg page;
    const QString code = QString::fromStdString(page.CodeText());
    QTest::mouseClick(Child<QWidget>(&page, "OtpCopyButton"), Qt::LeftButton);
    EXPECT_EQ(Clipboard::Text(), code);
    EXPECT_EQ(Clipboard::Data("x-kde-passwordManagerHint"), QByteArray("secret"));

    env.Clock().Set(minute + 59);
    page.OnTimer(COtpShowDlg::kTimerId);
    EXPECT_EQ(Clipboard::Text(), code);  // still the current code
    env.Clock().Set(minute + 60);
    page.OnTimer(COtpShowDlg::kTimerId);
    EXPECT_TRUE(Clipboard::Text().isEmpty());

    // What the user copied after the code stays, and so does a later copy's own text.
    env.Clock().Set(minute + 70);
    page.CopyCode();
    EXPECT_EQ(Clipboard::Text(), QString::fromStdString(page.CodeText()));
    Clipboard::SetText(QString("copied by the user"));
    env.Clock().Set(minute + 120);
    page.OnTimer(COtpShowDlg::kTimerId);
    EXPECT_EQ(Clipboard::Text(), "copied by the user");
    EXPECT_TRUE(Clipboard::Data("x-kde-passwordManagerHint").isEmpty());
}

TEST_F(OtpPageTest, CopiedCodeLeavesTheClipboardAlsoWhileThePageIsHiddenOrStopped) {
    const std::int64_t minute = MinuteWithLeadingZero(1700000000);
    env.Clock().Set(minute + 50);
    COtpShowDlg page;
    page.show();
    page.RestartTimer();
    page.CopyCode();
    const QString code = QString::fromStdString(page.CodeText());
    ASSERT_EQ(Clipboard::Text(), code);
    // The window goes back to the tray and the page's timer sleeps (or stops at a logout);
    // the clipboard's own timer keeps running until the code has left.
    page.hide();
    page.StopTimer();
    EXPECT_FALSE(page.IsTimerRunning(COtpShowDlg::kTimerId));
    ASSERT_TRUE(page.IsTimerRunning(COtpShowDlg::kClipboardTimerId));
    env.Clock().Set(minute + 69);
    page.OnTimer(COtpShowDlg::kClipboardTimerId);
    EXPECT_EQ(Clipboard::Text(), code);
    EXPECT_TRUE(page.IsTimerRunning(COtpShowDlg::kClipboardTimerId));
    env.Clock().Set(minute + 70);
    page.OnTimer(COtpShowDlg::kClipboardTimerId);
    EXPECT_TRUE(Clipboard::Text().isEmpty());
    EXPECT_FALSE(page.IsTimerRunning(COtpShowDlg::kClipboardTimerId));
}

// A code copied late in its minute must survive its paste: it stays until its minute has
// passed and at least 20 seconds after the copy. The page is on screen, so both timers tick
// every second; the paste reads the clipboard.
TEST_F(OtpPageTest, CopiedCodeSurvivesItsPasteAndThenLeaves) {
    const std::int64_t minute = MinuteWithLeadingZero(1700000000);
    const struct {
        int copyAt;
        int pasteAfter;
        bool stillThere;
    } cases[] = {
        {0, 1, true},  {0, 19, true},  {0, 21, true},   {0, 61, false},
        {40, 1, true}, {40, 19, true}, {40, 21, false}, {40, 61, false},
        {59, 1, true}, {59, 19, true}, {59, 21, false}, {59, 61, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "copied at second " << c.copyAt << ", pasted after "
                                        << c.pasteAfter << " s");
        env.Clock().Set(minute + c.copyAt);
        COtpShowDlg page;
        page.show();
        ASSERT_TRUE(page.CopyCode());
        const QString code = QString::fromStdString(page.CodeText());
        for (int t = 1; t <= c.pasteAfter; ++t) {
            env.Clock().Set(minute + c.copyAt + t);
            page.OnTimer(COtpShowDlg::kTimerId);
            page.OnTimer(COtpShowDlg::kClipboardTimerId);
        }
        EXPECT_EQ(Clipboard::Text(), c.stillThere ? code : QString());
        EXPECT_EQ(page.IsTimerRunning(COtpShowDlg::kClipboardTimerId), c.stillThere);
        // While the code of the minute just ended waits there, the status line says so.
        const bool fromEndedMinute = c.stillThere && c.copyAt + c.pasteAfter >= 60;
        EXPECT_EQ(page.StatusText(), fromEndedMinute ? Text("copydata_ended")
                                     : c.stillThere  ? Text("copydata_success")
                                                     : QString());
    }
}

TEST_F(OtpPageTest, SomethingCopiedAfterTheCodeIsNeverTouched) {
    const std::int64_t minute = MinuteWithLeadingZero(1700000000);
    for (const int copyAt : {0, 40, 59}) {
        SCOPED_TRACE(copyAt);
        env.Clock().Set(minute + copyAt);
        COtpShowDlg page;
        page.show();
        ASSERT_TRUE(page.CopyCode());
        env.Clock().Set(minute + copyAt + 1);
        page.OnTimer(COtpShowDlg::kTimerId);
        Clipboard::SetText(QString("copied by the user"));
        for (int t = 2; t <= 61; ++t) {
            env.Clock().Set(minute + copyAt + t);
            page.OnTimer(COtpShowDlg::kTimerId);
            page.OnTimer(COtpShowDlg::kClipboardTimerId);
            ASSERT_EQ(Clipboard::Text(), "copied by the user") << t;
        }
        // The page says nothing of a copied code that is no longer there.
        EXPECT_TRUE(page.StatusText().isEmpty());
        EXPECT_FALSE(page.IsTimerRunning(COtpShowDlg::kClipboardTimerId));
    }
}

// The page's tick after a change of minute may come up to a second late; a copy in that
// moment takes the new minute's code, not the one still shown.
TEST_F(OtpPageTest, CopyBeforeTheLateTickTakesTheNewMinutesCode) {
    const std::int64_t minute = MinuteWithLeadingZero(1700000000);
    env.Clock().Set(minute + 59);
    COtpShowDlg page;
    page.show();
    const std::string old = page.CodeText();
    env.Clock().Set(minute + 60);
    ASSERT_TRUE(page.CopyCode());
    EXPECT_NE(Clipboard::Text(), QString::fromStdString(old));
    EXPECT_EQ(Clipboard::Text(), QString::fromStdString(GetOtpCode()));
    EXPECT_EQ(page.CodeText(), GetOtpCode());
}

TEST_F(OtpPageTest, ClosingThePageTakesItsCopiedCodeButNotALaterCopy) {
    env.Clock().Set(1700000010);
    {
        COtpShowDlg page;
        page.CopyCode();
        ASSERT_FALSE(Clipboard::Text().isEmpty());
    }
    EXPECT_TRUE(Clipboard::Text().isEmpty());
    {
        COtpShowDlg page;
        page.CopyCode();
        Clipboard::SetText(QString("copied by the user"));
    }
    EXPECT_EQ(Clipboard::Text(), "copied by the user");
}

TEST_F(OtpPageTest, ClockWarningStaysUnderCopiesAndMinutesUntilForgotten) {
    const std::int64_t minute = MinuteWithLeadingZero(1700000000);
    env.Clock().Set(minute + 10);
    COtpShowDlg page;
    const QString amount = "2 " + Text("tab_clockMinute") + " 5 " + Text("tab_clockSecond");
    const QString fast = Text("tab_clockFast").replace("%1", amount);
    page.ShowClockWarning(125);
    EXPECT_EQ(page.StatusText(), fast);
    page.ShowClockWarning(-125);
    EXPECT_EQ(page.StatusText(), Text("tab_clockSlow").replace("%1", amount));
    page.ShowClockWarning(125);

    // A copy says so over the warning; the next minute brings the warning back.
    page.CopyCode();
    EXPECT_EQ(page.StatusText(), Text("copydata_success"));
    env.Clock().Set(minute + 60);
    page.OnTimer(COtpShowDlg::kTimerId);
    EXPECT_EQ(page.StatusText(), fast);
    page.ClearStatus();
    EXPECT_EQ(page.StatusText(), fast);

    page.ForgetClockWarning();
    EXPECT_TRUE(page.StatusText().isEmpty());
    page.CopyCode();
    env.Clock().Set(minute + 120);
    page.OnTimer(COtpShowDlg::kTimerId);
    EXPECT_TRUE(page.StatusText().isEmpty());
}

TEST_F(OtpPageTest, FailedCopySaysSo) {
    COtpShowDlg::Services refusing;
    refusing.clipboard = [](const std::u16string&) { return false; };
    COtpShowDlg page(refusing);
    QTest::mouseClick(Child<QWidget>(&page, "OtpCopyButton"), Qt::LeftButton);
    EXPECT_EQ(page.StatusText(), Text("copydata_fail"));
}

TEST_F(OtpPageTest, ClipboardCopyOfNullAndLongTexts) {
    Clipboard::SetText(QString("kept"));
    const COtpShowDlg::ClipboardWriter writer = COtpShowDlg::Services::Program().clipboard;
    EXPECT_TRUE(COtpShowDlg::CopyTextToClipboard(nullptr, writer));
    EXPECT_EQ(Clipboard::Text(), "kept");
    const std::u16string empty;
    EXPECT_TRUE(COtpShowDlg::CopyTextToClipboard(&empty, writer));
    EXPECT_TRUE(Clipboard::Text().isEmpty());
    const std::u16string longText(70000, u'7');
    EXPECT_TRUE(COtpShowDlg::CopyTextToClipboard(&longText, writer));
    EXPECT_EQ(Clipboard::Text().size(), 65535);
}

TEST_F(OtpPageTest, TimerTicksOnlyWhileThePageIsShown) {
    COtpShowDlg page;
    // Started with the page, asleep while it is hidden (the program in the tray).
    EXPECT_FALSE(page.IsTimerRunning(COtpShowDlg::kTimerId));
    page.show();
    EXPECT_TRUE(page.IsTimerRunning(COtpShowDlg::kTimerId));
    page.hide();
    EXPECT_FALSE(page.IsTimerRunning(COtpShowDlg::kTimerId));
    page.show();
    EXPECT_TRUE(page.IsTimerRunning(COtpShowDlg::kTimerId));
    page.StopTimer();
    EXPECT_FALSE(page.IsTimerRunning(COtpShowDlg::kTimerId));
    page.hide();
    page.show();
    EXPECT_FALSE(page.IsTimerRunning(COtpShowDlg::kTimerId));  // stopped stays stopped
    page.RestartTimer();
    EXPECT_TRUE(page.IsTimerRunning(COtpShowDlg::kTimerId));
    page.hide();
    page.RestartTimer();
    EXPECT_FALSE(page.IsTimerRunning(COtpShowDlg::kTimerId));
}

TEST_F(OtpPageTest, ShownAgainAfterAMinutePassedHiddenItShowsTheNewCodeAtOnce) {
    NumericIndicator::SetAnimationsEnabled(true);
    const std::int64_t minute = MinuteWithLeadingZero(1700000000);
    env.Clock().Set(minute + 50);
    COtpShowDlg page;
    auto* indicator = Child<NumericIndicator>(&page, "OtpIndicator");
    auto* progress = Child<ProgressBar>(&page, "OtpProgress");
    page.show();
    const std::string first = page.CodeText();
    page.hide();
    env.Clock().Set(minute + 75);  // no tick while hidden
    page.show();
    EXPECT_EQ(page.CodeText(), GetOtpCode());
    EXPECT_NE(page.CodeText(), first);
    EXPECT_FALSE(indicator->IsAnimating());
    EXPECT_EQ(indicator->ShownText(), QString::fromStdString(GetOtpCode()));
    EXPECT_EQ(progress->Position(), 25);
}

}  // namespace
}  // namespace zotp
