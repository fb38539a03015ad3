// The main tabbed window and the account information page driven through their widgets:
// the log-out tab veto, the device check after an unlock, the copy of the key check
// value, the time sync results and the status clearer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "DialogTestSupport.h"
#include "crypto/Digest.h"
#include "deploy/DeploymentSettings.h"
#include "i18n/CurrentLanType.h"
#include "i18n/Language.h"
#include "net/BackgroundRequest.h"
#include "otp/COtpShowDlg.h"
#include "otp/OtpGenerator.h"
#include "pages/COtpInfoDlg.h"
#include "pages/COtpMainDlg.h"
#include "pin/CLoginDlg.h"
#include "pin/PinOperations.h"
#include "platform/Clipboard.h"
#include "platform/MessageBox.h"
#include "platform/NumericIndicator.h"
#include "platform/PromptEdit.h"
#include "platform/TabWindow.h"
#include "platform/UrlOpener.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"

namespace zotp {
namespace {

using test::DialogTestEnvironment;
using test::FixtureText;

// Key that SetUp puts in the credential and that the enrolling tests seal. It is compared as a
// string after an unlock, so its upper-case form matters.
constexpr const char* kKeyHex = "3132333435363738393031323334353A";

// Gives the expected text as a QString, so it can be compared directly with what a widget shows.
// The language argument is left at its default here; the language test passes "alt" itself.
QString Text(const std::string& key) {
    return QString::fromStdU16String(FixtureText(key));
}

// Finds a widget by its object name at any depth below parent. It uses EXPECT because the fatal
// ASSERT macros need a function returning void, so a missing widget is reported by name and null
// is returned.
template <class T>
T* Child(QWidget* parent, const char* name) {
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Holds each status clearer until the test lets it go, so no test waits ten seconds. The
// state is shared with the clearers, which may still wake up after the gate is gone.
class ClearerGate {
public:
    // Sets closing under the lock, so that a clearer between testing its condition and going to
    // sleep cannot miss the change. The flag stays set, so a clearer that arrives later returns at
    // once as well.
    ~ClearerGate() {
        {
            std::lock_guard<std::mutex> lock(m_state->lock);
            m_state->closing = true;
        }
        m_state->changed.notify_all();
    }
    // The wait a page's clearers take instead of ten seconds.
    COtpInfoDlg::ClearerWait Wait() const {
        // The lambda holds its own shared_ptr to the state instead of a pointer to the gate. A
        // worker that wakes up late therefore still finds a live mutex and condition variable.
        return [state = m_state] {
            std::unique_lock<std::mutex> lock(state->lock);
            // Tickets follow the order of arrival. The first clearer gets 0 and passes once
            // released is 1; the second gets 1 and passes once released is 2.
            const int ticket = state->started++;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released > ticket || state->closing; });
        };
    }
    // Number of clearers that have reached the wait so far. It does not drop when one is released,
    // so a test can wait for an exact count.
    int Started() {
        std::lock_guard<std::mutex> lock(m_state->lock);
        return m_state->started;
    }
    // Lets the oldest waiting clearer go.
    void ReleaseOne() {
        {
            std::lock_guard<std::mutex> lock(m_state->lock);
            ++m_state->released;
        }
        // Wakes the whole group, because the waiters share one condition variable but have
        // different tickets. Waking a single one could pick a clearer whose turn has not come, and
        // it would go back to sleep.
        m_state->changed.notify_all();
    }

private:
    // The mutex guards the two counters and the flag, which the test thread and the clearers
    // share. The counters only rise and closing is not reset, so a wait that has been satisfied
    // stays satisfied.
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        int started = 0;
        int released = 0;
        bool closing = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Fixture for the window and page tests. It fills the global credential directly, without a PIN or
// a file; tests that need an enrolled file call EnrolWithPin themselves.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        NumericIndicator::SetAnimationsEnabled(false);
        CurrentCredential.keyHex = kKeyHex;
        CurrentCredential.itCode = "jdoe";
        // Set by hand, not derived from the key, so the page tests see whether this very field is
        // shown. After a real unlock it equals Md5Hex8 of the key, which DeviceCheckAfterUnlock
        // asserts.
        CurrentCredential.keyCheck = "1A2B3C4D";
        // The main tabbed window loads its pages' texts before it makes them; a page made
        // on its own needs them loaded here.
        g_Language.LoadMainTabTexts();
    }
    // The animation switch and the URL opener are static settings that outlive the test, so both
    // are put back here for the tests that follow.
    void TearDown() override {
        NumericIndicator::SetAnimationsEnabled(true);
        UrlOpener::SetOpenerForTest({});
    }

    // The collaborators of the pages and the window: the time sync and the device check go
    // to the test's m_sync and m_deviceCheck, the status clearers wait at the gate.
    COtpInfoDlg::Services InfoServices() {
        // Starts from the program's own services and replaces just the sync and the clearer wait,
        // so the clipboard and the rest stay those of the program.
        COtpInfoDlg::Services services = COtpInfoDlg::Services::Program();
        // Captures this and looks up m_sync when the sync is run, not when the page is made. Tests
        // rely on that when they assign m_sync after constructing the page.
        services.sync = [this] { return m_sync(); };
        services.clearerWait = gate.Wait();
        return services;
    }
    COtpMainDlg::Services MainServices() {
        COtpMainDlg::Services services = COtpMainDlg::Services::Program();
        // Looked up at call time like m_sync, so the check can be assigned after the window
        // exists. The two reference parameters are handed through for the operation to fill in.
        services.deviceCheck = [this](std::string& serverKeyCheck, std::string& serverDate) {
            return m_deviceCheck(serverKeyCheck, serverDate);
        };
        services.infoPage = InfoServices();
        return services;
    }

    // Declared first, so it is built before the gate and the operations and destroyed after them.
    // The gate's destructor therefore lets waiting clearers go while the environment still exists.
    DialogTestEnvironment env;
    ClearerGate gate;
    // Both operations begin as the program's own, so a test that starts a sync or a device check
    // has to assign its own answer first.
    COtpInfoDlg::SyncOperation m_sync = COtpInfoDlg::Services::Program().sync;
    COtpMainDlg::DeviceCheckOperation m_deviceCheck = COtpMainDlg::Services::Program().deviceCheck;
};

TEST_F(MainWindowTest, TabsCarryTheirLabels) {
    COtpMainDlg window(MainServices());
    TabWindow* tabs = window.Tabs();
    // Fatal on a wrong count, because the lines below index the tabs 0 to 2.
    ASSERT_EQ(tabs->TabCount(), 3);
    EXPECT_EQ(tabs->TabLabel(0), Text("tab_otp"));
    EXPECT_EQ(tabs->TabLabel(1), Text("tab_info"));
    EXPECT_EQ(tabs->TabLabel(2), Text("tab_loginOut"));
    EXPECT_EQ(tabs->ActiveTab(), 0);
    EXPECT_EQ(tabs->Page(0), window.OtpPage());
    EXPECT_EQ(tabs->Page(1), window.InfoPage());
}

// The log-out tab acts as a button: choosing it asks the main window for the unlock dialog, and
// the switch itself is refused, so the information tab stays active.
TEST_F(MainWindowTest, LogoutTabIsVetoedAndShowsTheUnlockDialog) {
    COtpMainDlg window(MainServices());
    window.show();
    TabWindow* tabs = window.Tabs();
    ASSERT_TRUE(tabs->SetActiveTab(COtpMainDlg::kInfoTab));
    EXPECT_EQ(window.TabSel(), 1);

    // A click on the log-out tab.
    QTabBar* bar = tabs->Bar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(2).center());
    EXPECT_EQ(tabs->ActiveTab(), COtpMainDlg::kInfoTab);
    // TabSel and the active tab part here: the vetoed switch sets TabSel from 1 back to 0, while
    // the information tab remains the one on screen.
    EXPECT_EQ(window.TabSel(), 0);
    auto requests = env.Main().NextDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].nextDlg, DLG_LOGIN);
    EXPECT_EQ(requests[0].wParam, 1u);

    // The same through the program.
    EXPECT_FALSE(tabs->SetActiveTab(COtpMainDlg::kLogoutTab));
    EXPECT_EQ(tabs->ActiveTab(), COtpMainDlg::kInfoTab);
    // The recorder accumulates, so 2 means the refused call from code raised one more request,
    // just as the click did.
    EXPECT_EQ(env.Main().NextDialogRequests().size(), 2u);
}

// Logging out locks the token: the open key is gone until the PIN opens it again.
TEST_F(MainWindowTest, LogoutWipesTheOpenKeyAndTheNextUnlockOpensItAgain) {
    // The key is sealed and opened through the PIN first, so the later unlock has a record to
    // open. The assertion on keyHex makes sure there is an open key for the log-out to wipe.
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    ASSERT_TRUE(LoginWithPin("Secret1"));
    ASSERT_EQ(CurrentCredential.keyHex, kKeyHex);
    COtpMainDlg window(MainServices());
    window.show();
    QTabBar* bar = window.Tabs()->Bar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(2).center());
    ASSERT_EQ(env.Main().NextDialogRequests().size(), 1u);
    EXPECT_EQ(CurrentCredential.keyHex, "");
    EXPECT_EQ(CurrentCredential.itCode, "jdoe");  // the unlock dialog still knows the login

    // A fresh dialog with the PIN typed and Return pressed, as a user would do it. keyHex was just
    // seen to be empty, so the key found afterwards can only come from this unlock.
    CLoginDlg login;
    auto* pin = Child<PromptEdit>(&login, kLoginPinFieldName);
    pin->setText("Secret1");
    QTest::keyClick(pin, Qt::Key_Return);
    EXPECT_EQ(CurrentCredential.keyHex, kKeyHex);
}

TEST_F(MainWindowTest, CaptionReleaseSavesThePlaceAndFocusesTheProgressBarOnTheOtpTab) {
    COtpMainDlg window(MainServices());
    window.show();
    // Presses and releases at the same point of the caption, without a move in between. The
    // release alone has to trigger the behaviour under test.
    const auto release = [&window] {
        const QPoint caption = window.CaptionRect().center();
        QTest::mousePress(&window, Qt::LeftButton, Qt::NoModifier, caption);
        QTest::mouseRelease(&window, Qt::LeftButton, Qt::NoModifier, caption);
    };
    QWidget* progress = Child<QWidget>(window.OtpPage(), "OtpProgress");
    ASSERT_TRUE(window.Tabs()->SetActiveTab(COtpMainDlg::kInfoTab));
    release();
    // On the information tab the release must leave the focus alone, since the progress bar
    // belongs to the other page.
    EXPECT_NE(window.focusWidget(), progress);
    ASSERT_TRUE(window.Tabs()->SetActiveTab(COtpMainDlg::kOtpTab));
    release();
    EXPECT_EQ(window.focusWidget(), progress);
    // Counts the move messages among the other recorded ones. Two releases give two, so the place
    // is reported on both tabs and only the focus change depends on the tab.
    int moves = 0;
    for (const test::MainMessage& m : env.Main().Messages()) {
        moves += m.code == iMESSAGE_MOVE_ALLDLG ? 1 : 0;
    }
    EXPECT_EQ(moves, 2);
}

TEST_F(MainWindowTest, CtrlCOnTheTabBarDoesNothing) {
    COtpMainDlg window(MainServices());
    window.show();
    QApplication::setActiveWindow(&window);
    // A known marker, so that an untouched clipboard can be told from one that received a code.
    Clipboard::SetText(QString("before"));
    window.Tabs()->Bar()->setFocus();
    QTest::keyClick(window.Tabs()->Bar(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard::Text(), "before");
}

TEST_F(MainWindowTest, CtrlCInsideTheOtpPageCopiesTheCode) {
    COtpMainDlg window(MainServices());
    window.show();
    QApplication::setActiveWindow(&window);
    Clipboard::SetText(QString("before"));
    // The key goes to the status field, not to the page itself, which shows that the shortcut
    // works from a child widget that has the focus.
    QWidget* status = Child<QWidget>(window.OtpPage(), "OtpStatus");
    status->setFocus();
    QTest::keyClick(status, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard::Text(), QString::fromStdString(window.OtpPage()->CodeText()));
    EXPECT_EQ(window.OtpPage()->StatusText(), Text("copydata_success"));
}

TEST_F(MainWindowTest, CtrlCCopiesAsSoonAsTheWindowOpens) {
    COtpMainDlg window(MainServices());
    window.show();
    QApplication::setActiveWindow(&window);
    Clipboard::SetText(QString("before"));
    // No setFocus before this: the test depends on the focus the window chooses when it opens. If
    // that were the tab bar, Ctrl+C would do nothing, as the test above shows.
    QWidget* focused = window.focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), "OtpStatus");
    QTest::keyClick(focused, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(Clipboard::Text(), QString::fromStdString(window.OtpPage()->CodeText()));
}

TEST_F(MainWindowTest, InfoPageGivesTheFocusToTheLoginWhenShown) {
    COtpMainDlg window(MainServices());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(window.Tabs()->SetActiveTab(COtpMainDlg::kInfoTab));
    // The focus is read after the tab switch without being set by the test, so it is the page
    // being shown that must have moved it.
    QWidget* focused = window.focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), "InfoLoginValue");
}

TEST_F(MainWindowTest, LanguageChangeReplacesTextsButNotTheCode) {
    COtpMainDlg window(MainServices());
    window.show();  // the page's timer ticks while it is on screen
    const std::string code = window.OtpPage()->CodeText();
    // The order matters: select the language, load its list, then let the window fetch its texts
    // again. ReloadTexts before GetShowList would find the old list.
    SetLanType("alt");
    ASSERT_EQ(g_Language.GetShowList("alt"), 0);
    window.ReloadTexts();
    // The setting goes back to "eng" before the checks. The widgets keep the texts they were
    // given, so the expectations below still ask for "alt".
    SetLanType("eng");
    const auto alt = [](const std::string& key) {
        return QString::fromStdU16String(FixtureText(key, "alt"));
    };
    EXPECT_EQ(window.Tabs()->TabLabel(0), alt("tab_otp"));
    EXPECT_EQ(window.Tabs()->TabLabel(1), alt("tab_info"));
    EXPECT_EQ(window.Tabs()->TabLabel(2), alt("tab_loginOut"));
    EXPECT_EQ(Child<QAbstractButton>(window.OtpPage(), "OtpCopyButton")->text(),
              alt("tab_otpCopy"));
    EXPECT_EQ(Child<QAbstractButton>(window.InfoPage(), "InfoHelpButton")->text(),
              alt("tab_helpPage"));
    // An unchanged code and a running timer show that the reload replaces texts in place and does
    // not restart the page.
    EXPECT_EQ(window.OtpPage()->CodeText(), code);
    EXPECT_TRUE(window.OtpPage()->IsTimerRunning(COtpShowDlg::kTimerId));
}

TEST_F(MainWindowTest, StartOtpPageRefreshesBothPages) {
    COtpMainDlg window(MainServices());
    window.show();  // the page's timer ticks while it is on screen
    // Leaves a status text behind, so that its removal by StartOtpPage can be seen. The timer is
    // stopped below for the same reason.
    window.OtpPage()->CopyCode();
    ASSERT_FALSE(window.OtpPage()->StatusText().isEmpty());
    window.StopOtpTimer();
    EXPECT_FALSE(window.OtpPage()->IsTimerRunning(COtpShowDlg::kTimerId));
    CurrentCredential.itCode = "asmith";
    CurrentCredential.keyCheck = "99887766";
    // The clock is set to 1700003600 before the restart. The page has to compute its code anew for
    // that time to agree with GetOtpCode.
    env.Clock().Set(1700000000 + 3600);

    window.StartOtpPage();
    EXPECT_TRUE(window.OtpPage()->StatusText().isEmpty());
    EXPECT_TRUE(window.OtpPage()->IsTimerRunning(COtpShowDlg::kTimerId));
    EXPECT_EQ(window.OtpPage()->CodeText(), GetOtpCode());
    EXPECT_EQ(Child<QLabel>(window.InfoPage(), "InfoLoginValue")->text(), "asmith");
    EXPECT_EQ(Child<QLabel>(window.InfoPage(), "InfoKeyValue")->text(), "99887766");
}

// ---- device check ----------------------------------------------------------------------

enum class ServerValue { Same, LowerCase, Empty };

// One round of the device check: the text the operation returns, the value it writes to its
// output, and whether the user should then be asked to register again.
struct DeviceCase {
    const char16_t* result;
    ServerValue value;
    bool mismatch;
};

std::string ServerValueOf(ServerValue kind, const std::string& local) {
    std::string value = local;
    if (kind == ServerValue::LowerCase) {
        // The lambda takes unsigned char because std::tolower is undefined for negative values
        // other than EOF, which a plain char may hold.
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    }
    return kind == ServerValue::Empty ? std::string() : value;
}

// Runs the chain from a typed PIN to the end of the device check. The last row returns a differing
// value together with a failure text, and expects no question: the value counts only when the
// result is "OK".
TEST_F(MainWindowTest, DeviceCheckAfterUnlock) {
    const DeviceCase cases[] = {
        {u"OK", ServerValue::Same, false},
        {u"OK", ServerValue::LowerCase, true},  // compared exactly, letter case included
        {u"OK", ServerValue::Empty, true},      // a success answer without a value
        {u"No connection", ServerValue::LowerCase, false},
    };
    for (const auto& c : cases) {
        // Enrolled anew in each round, because a round with a mismatch ends with the configuration
        // file deleted. The recorder is reset too, since the request counts below are per round.
        ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
        env.Main().Reset();
        COtpMainDlg window(MainServices());
        CLoginDlg login;
        // The main window's reaction to a correct PIN: show the tabs, start the check.
        env.Main().onMessage = [&window](const test::MainMessage& m) {
            if (m.code == iMESSAGE_SHOW_NEXTDLG && m.wParam == iMESSAGE_CHECK_DEVICE) {
                SendMessage(window.Handle(), WM_DEVICE_CHECK, 0, iMESSAGE_CHECK_DEVICE);
            }
        };
        // Atomic, because the check can run on a worker thread while this thread reads the count.
        std::atomic<int> calls{0};
        const std::string local = Md5Hex8(kKeyHex);
        // Guards the table: if the value held no letters, as in 12345678, lowering it would change
        // nothing and the second row would not be a mismatch.
        ASSERT_NE(ServerValueOf(ServerValue::LowerCase, local), local);
        m_deviceCheck = [&calls, &c, local](std::string& value, std::string&) {
            ++calls;
            value = ServerValueOf(c.value, local);
            return std::u16string(c.result);
        };
        // Installed before the unlock, so the trace that ends a quiet round cannot be written
        // before anyone collects it.
        test::TraceCollector traces;
        MessageBox::SetAutoAnswer(MessageBox::kFirstButton);

        auto* pin = Child<PromptEdit>(&login, kLoginPinFieldName);
        pin->setText("Secret1");
        QTest::keyClick(pin, Qt::Key_Return);
        ASSERT_EQ(CurrentCredential.keyHex, kKeyHex);
        ASSERT_EQ(CurrentCredential.keyCheck, local);

        if (c.mismatch) {
            // The unlock accounts for the first request, as the count of 1 in the other branch
            // shows. The accepted question adds the second, which leads to DLG_REG.
            ASSERT_TRUE(
                test::WaitUntil([&] { return env.Main().NextDialogRequests().size() == 2; }));
            EXPECT_EQ(env.Main().NextDialogRequests()[1].nextDlg, DLG_REG);
            EXPECT_EQ(MessageBox::LastShown()->text, Text("alert_reReg1"));
            EXPECT_EQ(MessageBox::LastOwner(), &window);
            EXPECT_FALSE(std::filesystem::exists(env.ConfigPath()));
            EXPECT_FALSE(g_bMsgBoxShown);
        } else {
            // These rounds end without a visible effect, so the trace text is the signal that the
            // check is over. Testing earlier for the absence of a question would prove nothing.
            const std::u16string done = c.value == ServerValue::Same
                                            ? u"otpmac \u9a8c\u8bc1\u6210\u529f"
                                            : u"GetDeviceIDThread =No connection";
            ASSERT_TRUE(test::WaitUntil([&] { return traces.Contains(done); }));
            // The answer queued above is still unused, so no message box has consumed it.
            EXPECT_EQ(MessageBox::PendingAutoAnswers(), 1) << "no question asked";
            EXPECT_EQ(env.Main().NextDialogRequests().size(), 1u);
            EXPECT_TRUE(std::filesystem::exists(env.ConfigPath()));
        }
        EXPECT_EQ(calls.load(), 1);
        // A quiet round leaves its queued answer behind. It has to go, or the next round or test
        // would start with one too many.
        MessageBox::ClearAutoAnswers();
        // The handler refers to this round's window, which is destroyed at the closing brace, so
        // it must be removed first.
        env.Main().onMessage = nullptr;
    }
}

TEST_F(MainWindowTest, DeviceMismatchDeclinedKeepsTheEnrolment) {
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    COtpMainDlg window(MainServices());
    MessageBox::SetAutoAnswer(MessageBox::kSecondButton);
    // Sends the mismatch message directly, without a server check or a worker. The checks follow
    // at once, so the question has to be asked and answered within this call.
    SendMessage(window.Handle(), WM_DEVICE_CHECK, 0, iMESSAGE_DEVICE_MISMATCH);
    EXPECT_TRUE(std::filesystem::exists(env.ConfigPath()));
    EXPECT_TRUE(env.Main().NextDialogRequests().empty());
    EXPECT_FALSE(g_bMsgBoxShown);
}

// ---- information page ------------------------------------------------------------------

TEST_F(MainWindowTest, InfoPageShowsAndCopiesTheKeyCheckValue) {
    COtpInfoDlg page(InfoServices());
    EXPECT_EQ(Child<QLabel>(&page, "InfoKeyValue")->text(), "1A2B3C4D");
    EXPECT_EQ(Child<QLabel>(&page, "InfoLoginValue")->text(), "jdoe");
    EXPECT_EQ(Child<QLabel>(&page, "InfoKeyCaption")->text(), Text("tab_keyValue"));
    EXPECT_EQ(Child<QAbstractButton>(&page, "InfoSyncButton")->text(), Text("tab_syncTime"));
    Clipboard::SetText(QString("before"));
    QTest::mouseClick(Child<QWidget>(&page, "InfoCopyButton"), Qt::LeftButton);
    EXPECT_EQ(Clipboard::Text(), "1A2B3C4D");
    EXPECT_EQ(page.StatusText(), Text("copydata_success"));

    // A page whose clipboard refuses the text.
    COtpInfoDlg::Services refusing = InfoServices();
    // Only the clipboard is replaced, by one that reports failure, so the page must take its
    // status text from the returned result.
    refusing.clipboard = [](const std::u16string&) { return false; };
    COtpInfoDlg refused(refusing);
    QTest::mouseClick(Child<QWidget>(&refused, "InfoCopyButton"), Qt::LeftButton);
    EXPECT_EQ(refused.StatusText(), Text("copydata_fail"));
}

// A failure is shown as the returned text, a comma and the fail text. With an empty result that
// leaves the comma in front.
TEST_F(MainWindowTest, TimeSyncResultTexts) {
    const std::pair<const char16_t*, QString> cases[] = {
        {u"OK", Text("syncutc_success")},
        {u"No connection", "No connection," + Text("syncutc_fail")},
        {u"", "," + Text("syncutc_fail")},
    };
    for (const auto& [result, expected] : cases) {
        COtpInfoDlg page(InfoServices());
        const std::u16string answer = result;
        // Captures the answer by value, so the operation owns its text and does not depend on this
        // round's variables.
        m_sync = [answer] { return answer; };
        auto* sync = Child<QWidget>(&page, "InfoSyncButton");
        QTest::mouseClick(sync, Qt::LeftButton);
        ASSERT_TRUE(test::WaitUntil([&] { return page.StatusText() == expected; }))
            << page.StatusText().toStdString();
        // The buttons must come back after a failure as well as after a success, so this is
        // checked for each row.
        EXPECT_TRUE(sync->isEnabled());
        EXPECT_TRUE(Child<QWidget>(&page, "InfoCopyButton")->isEnabled());
        EXPECT_TRUE(Child<QWidget>(&page, "InfoHelpButton")->isEnabled());
    }
}

TEST_F(MainWindowTest, TimeSyncDisablesTheButtonsWhileItRuns) {
    std::mutex lock;
    std::condition_variable changed;
    bool answer = false;
    // Blocks until the test sets answer, which holds the sync in the middle of its run. The locals
    // are captured by reference, so the test must see the sync finish before it returns.
    m_sync = [&] {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return answer; });
        return std::u16string(u"OK");
    };
    COtpInfoDlg page(InfoServices());
    QTest::mouseClick(Child<QWidget>(&page, "InfoSyncButton"), Qt::LeftButton);
    // Checked straight after the click, without waiting: the buttons have to be disabled by the
    // click itself, before the sync has an answer.
    EXPECT_FALSE(Child<QWidget>(&page, "InfoSyncButton")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(&page, "InfoCopyButton")->isEnabled());
    EXPECT_TRUE(test::BusyIndicatorShown());
    {
        std::lock_guard<std::mutex> hold(lock);
        answer = true;
    }
    changed.notify_all();
    ASSERT_TRUE(test::WaitUntil([&] { return page.StatusText() == Text("syncutc_success"); }));
    EXPECT_TRUE(Child<QWidget>(&page, "InfoSyncButton")->isEnabled());
    EXPECT_FALSE(test::BusyIndicatorShown());
}

TEST_F(MainWindowTest, TimeSyncEndingAfterThePageIsGoneTouchesNothing) {
    std::mutex lock;
    std::condition_variable changed;
    bool answer = false;
    m_sync = [&] {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return answer; });
        return std::u16string(u"OK");
    };
    // Workers of earlier tests (released status clearers) end first.
    ASSERT_TRUE(test::WaitUntil([] { return BackgroundRequest::InFlight() == 0; }));
    const int before = 0;
    {
        COtpInfoDlg page(InfoServices());
        QTest::mouseClick(Child<QWidget>(&page, "InfoSyncButton"), Qt::LeftButton);
        ASSERT_EQ(BackgroundRequest::InFlight(), before + 1);
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        answer = true;
    }
    changed.notify_all();
    // The worker's reports go to a window that no longer exists and are dropped.
    EXPECT_TRUE(test::WaitUntil([&] { return BackgroundRequest::InFlight() == before; }));
}

// Two actions each start a clearer: the copy and the failed sync. A clearer does not check whose
// text it removes, so the first one to finish empties the text of the second action.
TEST_F(MainWindowTest, FirstClearerEmptiesTheSecondStatus) {
    COtpInfoDlg page(InfoServices());
    QTest::mouseClick(Child<QWidget>(&page, "InfoCopyButton"), Qt::LeftButton);
    m_sync = [] { return std::u16string(u"Down"); };
    QTest::mouseClick(Child<QWidget>(&page, "InfoSyncButton"), Qt::LeftButton);
    const QString second = "Down," + Text("syncutc_fail");
    ASSERT_TRUE(test::WaitUntil([&] { return page.StatusText() == second; }));
    // Both clearers must be waiting before one is released. Otherwise the count would not show
    // that the second status has its own clearer pending.
    ASSERT_TRUE(test::WaitUntil([&] { return gate.Started() == 2; }));

    // Raises released from 0 to 1, so ticket 0 passes and ticket 1 keeps waiting. The empty status
    // therefore comes from a single clearer.
    gate.ReleaseOne();
    EXPECT_TRUE(test::WaitUntil([&] { return page.StatusText().isEmpty(); }));
}

TEST_F(MainWindowTest, HelpOpensTheDeploymentAddressOnly) {
    // Set before the click, because the address must be in the environment when the deployment
    // settings are read.
    test::ScopedEnv help("ZOTP_HELP_URL", std::string("https://help.example.com/token"));
    std::vector<QUrl> opened;
    // Records the address and reports success, so the test opens no browser.
    UrlOpener::SetOpenerForTest([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    COtpInfoDlg page(InfoServices());
    QTest::mouseClick(Child<QWidget>(&page, "InfoHelpButton"), Qt::LeftButton);
    // Nothing in this test program reads the deployment settings earlier.
    ASSERT_EQ(GetDeploymentSettings().helpUrl, "https://help.example.com/token");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://help.example.com/token"));
}

}  // namespace
}  // namespace zotp
