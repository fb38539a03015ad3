// Locking by policy in the hidden main window, with recording dialogs: what a lock does to
// the open key and the dialogs, what it waits for, the idle time on a set clock, and the
// tray menu's Copy code, which is there only while the token is unlocked.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "ShellTestDialogs.h"
#include "clock/Clock.h"
#include "i18n/Language.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"

namespace zotp::test {
namespace {

using Visible = std::vector<int>;

constexpr const char* kKeyHex = "3132333435363738393031323334353A";

class LockTest : public ::testing::Test {
protected:
    void SetUp() override { SetClock(&m_clock); }
    void TearDown() override {
        CurrentCredential.Clear();
        SetClock(nullptr);
    }

    // Started with `policy`, unlocked, the code page shown.
    void StartUnlocked(const char* policy) {
        shell.lockPolicy = policy;
        ASSERT_TRUE(shell.Start());
        Unlock();
    }
    void Unlock() {
        CurrentCredential.keyHex = kKeyHex;
        CurrentCredential.itCode = "tester";
        RequestNextDialog(DLG_OTPMAIN, iMESSAGE_CHECK_DEVICE);
        ASSERT_EQ(shell.VisibleDialogs(), Visible{DLG_OTPMAIN});
    }
    bool KeyOpen() const { return !CurrentCredential.keyHex.empty(); }
    bool RetryRunning() { return shell.Main().IsTimerRunning(CZentrelOTP64Dlg::kLockRetryTimerId); }
    void Retry() { shell.Main().OnTimer(CZentrelOTP64Dlg::kLockRetryTimerId); }

    FixedClock m_clock{1700000000};
    ShellFixture shell;
};

TEST_F(LockTest, ALockWipesTheKeyClosesTheCodePageAndTheNextShowAsksForThePin) {
    StartUnlocked("screen-lock");
    // The language dialog over the code page goes with it.
    shell.Send(kWmCommand, ID_TRAY_CONFIGURE, 0);
    ASSERT_EQ(shell.VisibleDialogs(), Visible{DLG_TRAYCONFIG});
    shell.Main().OnLockRequested();
    EXPECT_FALSE(KeyOpen());
    EXPECT_EQ(CurrentCredential.itCode, "tester");  // the unlock dialog still knows the user
    EXPECT_TRUE(shell.VisibleDialogs().empty());
    EXPECT_FALSE(shell.Main().LockPending());
    EXPECT_GE(shell.Dialog(DLG_OTPMAIN)->pageStops, 1);
    shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_LOGIN});

    // Closed to the tray, the code page is not shown again either.
    Unlock();
    shell.Dialog(DLG_OTPMAIN)->hide();
    shell.Main().OnLockRequested();
    EXPECT_FALSE(KeyOpen());
    shell.Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_LOGIN});
}

TEST_F(LockTest, AnUpgradeUnderWayIsLeftOpenAndLeadsToTheUnlockDialog) {
    StartUnlocked("suspend");
    shell.Send(kWmCommand, ID_TRAY_UPGRADE, 0);
    ASSERT_EQ(shell.VisibleDialogs(), Visible{0});
    shell.Main().OnLockRequested();
    EXPECT_FALSE(KeyOpen());
    EXPECT_EQ(shell.VisibleDialogs(), Visible{0});
    shell.Send(WM_MAIN_MESSAGE, 1, iMESSAGE_UPGRADE_CLOSED);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_LOGIN});
}

TEST_F(LockTest, ARegistrationIsNotCutShortTheLockWaitsForItsPin) {
    shell.lockPolicy = "screen-lock";
    ASSERT_TRUE(shell.Start());
    shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
    ASSERT_EQ(shell.VisibleDialogs(), Visible{DLG_REG});
    // The registration request runs: the lock waits.
    shell.Dialog(DLG_REG)->busy = true;
    shell.Main().OnLockRequested();
    EXPECT_TRUE(shell.Main().LockPending());
    EXPECT_TRUE(RetryRunning());
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_REG});
    // The request succeeds and opens the new key; the PIN is still to be set.
    CurrentCredential.keyHex = kKeyHex;
    shell.Dialog(DLG_REG)->busy = false;
    RequestNextDialog(DLG_SETPIN);
    Retry();
    EXPECT_TRUE(KeyOpen());
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_SETPIN});
    EXPECT_TRUE(shell.Main().LockPending());
    // The PIN is set and the key sealed: now the lock comes.
    RequestNextDialog(DLG_OTPMAIN);
    Retry();
    EXPECT_FALSE(KeyOpen());
    EXPECT_TRUE(shell.VisibleDialogs().empty());
    EXPECT_FALSE(shell.Main().LockPending());
    EXPECT_FALSE(RetryRunning());
}

TEST_F(LockTest, AFailedRegistrationDropsTheWaitingLock) {
    shell.lockPolicy = "screen-lock";
    ASSERT_TRUE(shell.Start());
    shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
    shell.Dialog(DLG_REG)->busy = true;
    shell.Main().OnLockRequested();
    ASSERT_TRUE(shell.Main().LockPending());
    shell.Dialog(DLG_REG)->busy = false;  // refused: no key was opened
    Retry();
    EXPECT_FALSE(shell.Main().LockPending());
    EXPECT_FALSE(RetryRunning());
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_REG});
    // A later registration and its PIN are not locked by it.
    CurrentCredential.keyHex = kKeyHex;
    RequestNextDialog(DLG_SETPIN);
    RequestNextDialog(DLG_OTPMAIN);
    EXPECT_TRUE(KeyOpen());
}

TEST_F(LockTest, AnOpenQuestionIsAnsweredBeforeTheLock) {
    StartUnlocked("screen-lock");
    g_bMsgBoxShown = true;  // the re-registration question over the code page
    shell.Main().OnLockRequested();
    EXPECT_TRUE(KeyOpen());
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_OTPMAIN});
    g_bMsgBoxShown = false;
    Retry();
    EXPECT_FALSE(KeyOpen());
    EXPECT_TRUE(shell.VisibleDialogs().empty());
}

TEST_F(LockTest, IdleTimeCountsFromTheLastUseOfAWindowOrACopy) {
    StartUnlocked("idle:5");
    const std::int64_t start = m_clock.UtcSeconds();
    ASSERT_TRUE(shell.Main().IsTimerRunning(CZentrelOTP64Dlg::kIdleTimerId));
    m_clock.Set(start + 4 * 60);
    shell.Main().OnTimer(CZentrelOTP64Dlg::kIdleTimerId);
    EXPECT_TRUE(KeyOpen());
    // A key pressed in a window of the program is a use.
    QTest::keyClick(shell.Dialog(DLG_OTPMAIN), Qt::Key_Tab);
    m_clock.Set(start + 8 * 60 + 59);
    shell.Main().OnTimer(CZentrelOTP64Dlg::kIdleTimerId);
    EXPECT_TRUE(KeyOpen());
    // So is a copy from the tray.
    shell.Dialog(DLG_OTPMAIN)->hide();
    shell.Send(kWmCommand, ID_TRAY_COPYCODE, 0);
    EXPECT_EQ(shell.Dialog(DLG_OTPMAIN)->copies, 1);
    m_clock.Set(start + 13 * 60 + 58);
    shell.Main().OnTimer(CZentrelOTP64Dlg::kIdleTimerId);
    EXPECT_TRUE(KeyOpen());
    m_clock.Set(start + 13 * 60 + 59);
    shell.Main().OnTimer(CZentrelOTP64Dlg::kIdleTimerId);
    EXPECT_FALSE(KeyOpen());
    shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_LOGIN});
}

TEST_F(LockTest, TheDefaultPolicyNeverLocks) {
    ScopedEnv noOverride("ZOTP_LOCK", std::nullopt);
    ASSERT_TRUE(shell.Start());
    Unlock();
    EXPECT_FALSE(shell.Main().Policy().LocksAtAll());
    EXPECT_EQ(shell.Main().LockWatcher(), nullptr);
    EXPECT_FALSE(shell.Main().IsTimerRunning(CZentrelOTP64Dlg::kIdleTimerId));
    m_clock.Set(m_clock.UtcSeconds() + 7 * 86400);
    shell.Main().CheckIdle();
    EXPECT_TRUE(KeyOpen());
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_OTPMAIN});
}

// The tray menu's commands by id, in the order shown.
std::vector<int> MenuIds(const std::vector<TrayIcon::MenuItem>& items) {
    std::vector<int> ids;
    for (const TrayIcon::MenuItem& item : items) {
        ids.push_back(item.separator ? 0 : item.commandId);
    }
    return ids;
}

TEST_F(LockTest, CopyCodeIsTheMenusFirstItemOnlyWhileUnlocked) {
    const std::vector<int> locked = {ID_TRAY_CONFIGURE, 0, ID_TRAY_UPGRADE, 0,
                                     ID_TRAY_SHOW,      0, ID_TRAY_QUIT};
    std::vector<int> unlocked = {ID_TRAY_COPYCODE, 0};
    unlocked.insert(unlocked.end(), locked.begin(), locked.end());

    shell.lockPolicy = "screen-lock";
    ASSERT_TRUE(shell.Start());
    EXPECT_EQ(MenuIds(shell.Main().TrayMenuItems()), locked);  // nothing unlocked yet
    Unlock();
    EXPECT_EQ(MenuIds(shell.Main().TrayMenuItems()), unlocked);
    shell.Dialog(DLG_OTPMAIN)->hide();  // closed to the tray: still unlocked
    EXPECT_EQ(MenuIds(shell.Main().TrayMenuItems()), unlocked);

    // Both languages name the item; a screen reader reads that name.
    for (const char* code : {"chs", "eng"}) {
        ASSERT_EQ(g_Language.GetShowList(code), 0) << code;
        const QString name = QString::fromStdU16String(g_Language.m_common.tray_copyCode);
        ASSERT_FALSE(name.isEmpty()) << code;
        shell.Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayRightButtonUp);
        QMenu* menu = shell.Main().Tray()->OpenMenu();
        ASSERT_NE(menu, nullptr);
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(menu);
        ASSERT_NE(access, nullptr);
        ASSERT_GT(access->childCount(), 0);
        EXPECT_EQ(access->child(0)->text(QAccessible::Name), name) << code;
        EXPECT_EQ(access->child(0)->role(), QAccessible::MenuItem);
        menu->close();
    }

    // Logging out locks: the item goes.
    RequestNextDialog(DLG_LOGIN);
    CurrentCredential.WipeOpenKey();
    EXPECT_EQ(MenuIds(shell.Main().TrayMenuItems()), locked);
    // So does a lock of the policy, and a command that arrives after it copies nothing.
    Unlock();
    shell.Main().OnLockRequested();
    EXPECT_EQ(MenuIds(shell.Main().TrayMenuItems()), locked);
    shell.Send(kWmCommand, ID_TRAY_COPYCODE, 0);
    EXPECT_EQ(shell.Dialog(DLG_OTPMAIN)->copies, 0);
}

TEST_F(LockTest, CopyFromTheTraySaysItsOutcomeInTheBalloon) {
    StartUnlocked("never");
    shell.Dialog(DLG_OTPMAIN)->hide();
    QSignalSpy balloons(shell.Main().Tray(), &TrayIcon::balloonShown);
    const QString title = QString::fromStdU16String(g_Language.m_common.tray_title);
    for (const bool copied : {true, false}) {
        shell.Dialog(DLG_OTPMAIN)->copyResult = copied;
        shell.Send(kWmCommand, ID_TRAY_COPYCODE, 0);
        ASSERT_FALSE(balloons.isEmpty());
        const QList<QVariant> shown = balloons.takeLast();
        EXPECT_EQ(shown.at(0).toString(), title);
        EXPECT_EQ(shown.at(1).toString(), QString::fromStdU16String(GetLanguageText(
                                              copied ? "copydata_success" : "copydata_fail")));
    }
    EXPECT_EQ(shell.Dialog(DLG_OTPMAIN)->copies, 2);
    EXPECT_TRUE(shell.VisibleDialogs().empty());  // the copy opens nothing
}

}  // namespace
}  // namespace zotp::test
