// The three PIN dialogs driven through their widgets: the entry rules, what reaches
// config.json and which dialog the main window is asked to show next.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "pages/DialogTestSupport.h"
#include "pin/CLoginDlg.h"
#include "pin/CModifyPinDlg.h"
#include "pin/CSetPinDlg.h"
#include "pin/PinOperations.h"
#include "platform/DialogBase.h"
#include "platform/MessageBox.h"
#include "platform/PromptEdit.h"
#include "platform/StatusLine.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"

namespace zotp {
namespace {

using test::DialogTestEnvironment;
using test::FixtureText;
using test::ReadFileBytes;

// 32 hexadecimal digits, so 16 key bytes. It is compared as text with CurrentCredential.keyHex, so
// the letter case of the last digit counts.
constexpr const char* kKeyHex = "3132333435363738393031323334353A";

// Finds a widget by its object name, so those names are a contract between the dialogs and these
// tests. GoogleTest's ASSERT macros cannot be used in a function that returns a value; a missing
// widget is therefore reported by name with EXPECT, and null still goes back to the caller.
template <class T>
T* Child(QWidget* dialog, const char* name) {
    T* child = dialog->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

QString Status(DialogBase* dialog) {
    return dialog->StatusText();
}

QString Text(const std::string& key) {
    return QString::fromStdU16String(FixtureText(key));
}

// Sends key events, so the text passes through the edit's own input handling and length limit. It
// adds to what the field already holds: a test that types twice into one field counts on the
// dialog having emptied it in between. The focus is set first, as it would be for a user, because
// the dialogs use the focus history.
void Type(QWidget* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

void PressEnter(QWidget* widget) {
    QTest::keyClick(widget, Qt::Key_Return);
}

// Press and release at the same point: the window does not travel, yet the dialog still goes
// through its end-of-move handling, which is where it puts the focus back into a PIN field.
void ReleaseCaption(DialogBase* dialog) {
    const QPoint caption = dialog->CaptionRect().center();
    QTest::mousePress(dialog, Qt::LeftButton, Qt::NoModifier, caption);
    QTest::mouseRelease(dialog, Qt::LeftButton, Qt::NoModifier, caption);
}

class PinDialogTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the recorded requests and messages start
    // afresh. The dialogs are locals of the test bodies and are destroyed before env, which they
    // report to.
    DialogTestEnvironment env;
};

// ---- set-PIN ---------------------------------------------------------------------------

struct SetPinRefusal {
    const char* first;
    const char* confirm;
    // Key of a fixture text, resolved by Text(); the test compares the resolved text with the
    // status line.
    const char* statusKey;
    const char* focused;  // object name of the field that has the focus afterwards
    // Full text expected in the field after the refusal; "" means that the dialog has emptied it.
    const char* firstAfter;
    const char* confirmAfter;
};

// The rows show three kinds of clean-up. A short first PIN ("12345", five characters) is emptied
// while the confirmation stays. A short confirmation keeps both texts and gets the focus. Two long
// enough but different texts empty both fields and send the focus back to the first. "abcdef"
// against "ABCDEF" counts as different here, although unlocking ignores the case of ASCII letters.
TEST_F(PinDialogTest, SetPinRefusesShortAndDifferentEntries) {
    const SetPinRefusal cases[] = {
        {"12345", "12345", "err_pinCheck", "SetPinEdit", "", "12345"},
        {"123456", "12345", "err_pinCheck", "SetPinConfirmEdit", "123456", "12345"},
        {"abcdef", "ABCDEF", "err_pinEqual", "SetPinEdit", "", ""},
        {"123456", "1234567", "err_pinEqual", "SetPinEdit", "", ""},
    };
    for (const auto& c : cases) {
        // Key and login are present, so a refusal can come from nothing but the entry rules;
        // without a key the dialog would store nothing either, and the check for a missing file
        // would prove little.
        CurrentCredential.keyHex = kKeyHex;
        CurrentCredential.itCode = "jdoe";
        // A new dialog per row, so that neither status text nor field contents carry over from the
        // row before.
        CSetPinDlg dialog;
        dialog.show();
        auto* first = Child<PromptEdit>(&dialog, "SetPinEdit");
        auto* confirm = Child<PromptEdit>(&dialog, "SetPinConfirmEdit");
        EXPECT_EQ(first->echoMode(), QLineEdit::Password);
        Type(first, c.first);
        Type(confirm, c.confirm);
        PressEnter(confirm);
        EXPECT_EQ(Status(&dialog), Text(c.statusKey)) << c.first << "/" << c.confirm;
        EXPECT_EQ(first->text(), c.firstAfter);
        EXPECT_EQ(confirm->text(), c.confirmAfter);
        EXPECT_EQ(dialog.focusWidget(), Child<QWidget>(&dialog, c.focused));
        // env is shared by the rows, so these two checks also cover the rows before.
        EXPECT_TRUE(env.Main().NextDialogRequests().empty());
        EXPECT_FALSE(std::filesystem::exists(env.ConfigPath()));
    }
}

TEST_F(PinDialogTest, SetPinStoresTheKeyAndAsksForTheMainWindow) {
    CurrentCredential.keyHex = kKeyHex;
    CurrentCredential.itCode = "jdoe";
    CurrentCredential.deviceId = "8888ABCDEF0123456789ABCDEF0123456789ABCD";
    CSetPinDlg dialog;
    dialog.show();
    EXPECT_EQ(Status(&dialog), Text("set_pinStatus"));
    EXPECT_EQ(Child<QAbstractButton>(&dialog, "SetPinSetButton")->text(), Text("set_btnSet"));
    // Six characters, the shortest PIN the entry rules accept.
    Type(Child<QWidget>(&dialog, "SetPinEdit"), "Secret");
    Type(Child<QWidget>(&dialog, "SetPinConfirmEdit"), "Secret");
    QTest::mouseClick(Child<QWidget>(&dialog, "SetPinSetButton"), Qt::LeftButton);

    ASSERT_TRUE(std::filesystem::exists(env.ConfigPath()));
    const auto requests = env.Main().NextDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].nextDlg, DLG_OTPMAIN);
    // The value 1 goes with a PIN that was just set or changed. A normal unlock sends
    // iMESSAGE_CHECK_DEVICE in its place, so the two ways into the main window stay
    // distinguishable.
    EXPECT_EQ(requests[0].wParam, 1u);
    // Success empties the fields as well, so the PIN does not stay behind in the widgets.
    EXPECT_TRUE(Child<PromptEdit>(&dialog, "SetPinEdit")->text().isEmpty());
    EXPECT_TRUE(Child<PromptEdit>(&dialog, "SetPinConfirmEdit")->text().isEmpty());
    // The stored enrolment opens with the same PIN.
    CurrentCredential.Clear();
    // The credential was cleared just before, so the key compared next must have come out of the
    // file.
    EXPECT_TRUE(LoginWithPin("Secret"));
    EXPECT_EQ(CurrentCredential.keyHex, kKeyHex);
}

// Relies on CurrentCredential holding no key at the start. "123456" twice passes the entry rules,
// so the refusal comes from the storing step. The dialog then empties both fields but leaves its
// opening status text in place, and asks for no other dialog.
TEST_F(PinDialogTest, SetPinWithoutKeyInMemoryStoresNothingAndSaysNothing) {
    CSetPinDlg dialog;
    dialog.show();
    Type(Child<QWidget>(&dialog, "SetPinEdit"), "123456");
    Type(Child<QWidget>(&dialog, "SetPinConfirmEdit"), "123456");
    PressEnter(Child<QWidget>(&dialog, "SetPinConfirmEdit"));
    EXPECT_FALSE(std::filesystem::exists(env.ConfigPath()));
    EXPECT_TRUE(env.Main().NextDialogRequests().empty());
    EXPECT_EQ(Status(&dialog), Text("set_pinStatus"));
    EXPECT_TRUE(Child<PromptEdit>(&dialog, "SetPinEdit")->text().isEmpty());
    EXPECT_TRUE(Child<PromptEdit>(&dialog, "SetPinConfirmEdit")->text().isEmpty());
}

// Pasted text may hold half of a surrogate pair, which has no UTF-8 form: such a PIN is
// refused, never sealed as an empty text that any other such entry would open.
TEST_F(PinDialogTest, SetPinRefusesAPinWithoutUtf8Form) {
    CurrentCredential.keyHex = kKeyHex;
    CurrentCredential.itCode = "jdoe";
    CurrentCredential.deviceId = "8888ABCDEF0123456789ABCDEF0123456789ABCD";
    CSetPinDlg dialog;
    dialog.show();
    // Six letters plus a lone surrogate make seven UTF-16 code units, and both fields get the same
    // text. Length and equality rules are therefore met, and the conversion to UTF-8 is what has
    // to stop this PIN.
    const QString broken = QStringLiteral("Secret") + QChar(char16_t(0xD800));
    // Set directly in place of a paste, since half a surrogate pair is not something a key press
    // delivers.
    Child<PromptEdit>(&dialog, "SetPinEdit")->setText(broken);
    Child<PromptEdit>(&dialog, "SetPinConfirmEdit")->setText(broken);
    PressEnter(Child<QWidget>(&dialog, "SetPinConfirmEdit"));
    EXPECT_FALSE(std::filesystem::exists(env.ConfigPath()));
    EXPECT_TRUE(env.Main().NextDialogRequests().empty());
}

// The same 25 key presses go into both fields. The first stops at 20 characters while the
// confirmation holds all 25, so an over-long PIN ends as a mismatch and is not silently cut to 20
// in both places.
TEST_F(PinDialogTest, SetPinFirstFieldTakesTwentyCharactersConfirmationMore) {
    CSetPinDlg dialog;
    dialog.show();
    const QString typed(25, QChar('x'));
    Type(Child<QWidget>(&dialog, "SetPinEdit"), typed);
    Type(Child<QWidget>(&dialog, "SetPinConfirmEdit"), typed);
    EXPECT_EQ(Child<PromptEdit>(&dialog, "SetPinEdit")->text().size(), 20);
    EXPECT_EQ(Child<PromptEdit>(&dialog, "SetPinConfirmEdit")->text().size(), 25);
}

TEST_F(PinDialogTest, SetPinCaptionReleaseFocusesTheFirstShortField) {
    CSetPinDlg dialog;
    dialog.show();
    Type(Child<QWidget>(&dialog, "SetPinEdit"), "123456");
    Type(Child<QWidget>(&dialog, "SetPinConfirmEdit"), "12");
    // Moves the focus away from the expected target. Typing left it in the confirmation, so
    // without this step the check would pass even if the caption release did nothing.
    Child<QWidget>(&dialog, "SetPinEdit")->setFocus();
    ReleaseCaption(&dialog);
    EXPECT_EQ(dialog.focusWidget(), Child<QWidget>(&dialog, "SetPinConfirmEdit"));
    const auto messages = env.Main().Messages();
    // The release is also reported to the main window. any_of accepts the message at any position,
    // so other messages around it do not matter.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const test::MainMessage& m) {
        return m.code == iMESSAGE_MOVE_ALLDLG;
    }));
}

// ---- unlock ----------------------------------------------------------------------------

TEST_F(PinDialogTest, UnlockWithTheRightPinAsksForTheMainWindowWithDeviceCheck) {
    // ASSERT, because without a stored enrolment the right PIN would be refused and the checks
    // below would fail for a misleading reason.
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    CLoginDlg dialog;
    dialog.show();
    EXPECT_EQ(Status(&dialog), Text("login_status"));
    EXPECT_EQ(Child<QAbstractButton>(&dialog, "LoginUnlockButton")->text(), Text("login_btnLogin"));
    auto* pin = Child<PromptEdit>(&dialog, kLoginPinFieldName);
    EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
    Type(pin, "Secret1");
    PressEnter(pin);

    const auto requests = env.Main().NextDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].nextDlg, DLG_OTPMAIN);
    // Asks the main window to check the device after an ordinary unlock; setting or changing a PIN
    // sends 1 here.
    EXPECT_EQ(requests[0].wParam, static_cast<uintptr_t>(iMESSAGE_CHECK_DEVICE));
    EXPECT_EQ(CurrentCredential.keyHex, kKeyHex);
    EXPECT_EQ(CurrentCredential.itCode, "jdoe");
    EXPECT_TRUE(pin->text().isEmpty());
    // The field has to be usable again after success, because the same dialog can be shown for a
    // later unlock.
    EXPECT_TRUE(pin->isEnabled());
}

// One short PIN and ten wrong ones are followed by a PIN that opens, which shows that failures are
// not counted towards a lock. The short one gets its own status text; the wrong ones have seven
// characters, pass the length rule and fail at the file.
TEST_F(PinDialogTest, UnlockRefusesWrongAndShortPinsWithoutLockOut) {
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    CLoginDlg dialog;
    dialog.show();
    auto* pin = Child<PromptEdit>(&dialog, kLoginPinFieldName);
    // Five characters, one below the minimum.
    Type(pin, "Sec12");
    PressEnter(pin);
    EXPECT_EQ(Status(&dialog), Text("err_pinCheck"));
    EXPECT_TRUE(pin->text().isEmpty());
    EXPECT_EQ(dialog.focusWidget(), pin);
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Type() appends, so this is a fresh attempt just because the previous refusal emptied the
        // field; otherwise the second round would enter "Secret2Secret2".
        Type(pin, "Secret2");
        PressEnter(pin);
        EXPECT_EQ(Status(&dialog), Text("err_pinVerify"));
        // Messages of the dialog itself are left-aligned, while a text from the server is centred
        // (see RefusedByTheServerKeepsTheEnrolment).
        EXPECT_EQ(dialog.Status()->TextAlignment(), Qt::AlignLeft);
        EXPECT_TRUE(pin->text().isEmpty());
        EXPECT_EQ(dialog.focusWidget(), pin);
    }
    // Eleven refusals must have left neither a request for another dialog nor a key in memory.
    EXPECT_TRUE(env.Main().NextDialogRequests().empty());
    EXPECT_TRUE(CurrentCredential.keyHex.empty());
    // ASCII letters differ only in case: the same sealing key.
    Type(pin, "SECRET1");
    PressEnter(pin);
    ASSERT_EQ(env.Main().NextDialogRequests().size(), 1u);
    EXPECT_EQ(CurrentCredential.keyHex, kKeyHex);
}

// A missing file gives the same status as a wrong PIN, so the user sees no difference. This test
// presses the button where the others use Enter, which covers the second way to submit.
TEST_F(PinDialogTest, UnlockWithoutEnrolmentSaysWrongPin) {
    CLoginDlg dialog;
    dialog.show();
    auto* pin = Child<PromptEdit>(&dialog, kLoginPinFieldName);
    Type(pin, "Secret1");
    QTest::mouseClick(Child<QWidget>(&dialog, "LoginUnlockButton"), Qt::LeftButton);
    EXPECT_EQ(Status(&dialog), Text("err_pinVerify"));
    EXPECT_TRUE(env.Main().NextDialogRequests().empty());
}

// 31 key presses leave 30 characters. The limit is above the 20 of the set-PIN field, so a PIN set
// there always fits here.
TEST_F(PinDialogTest, UnlockFieldTakesThirtyCharacters) {
    CLoginDlg dialog;
    dialog.show();
    auto* pin = Child<PromptEdit>(&dialog, kLoginPinFieldName);
    Type(pin, QString(31, QChar('p')));
    EXPECT_EQ(pin->text().size(), 30);
}

TEST_F(PinDialogTest, UnlockLinksAndCloseAskForTheirDialogs) {
    CLoginDlg dialog;
    dialog.show();
    // Too short for an unlock, but following the link applies no entry rule; the text is simply
    // dropped.
    Type(Child<QWidget>(&dialog, kLoginPinFieldName), "abc");
    QTest::mouseClick(Child<QWidget>(&dialog, "LoginChangePinLink"), Qt::LeftButton);
    ASSERT_EQ(env.Main().NextDialogRequests().size(), 1u);
    EXPECT_EQ(env.Main().NextDialogRequests()[0].nextDlg, DLG_MODIFYPIN);
    EXPECT_TRUE(Child<PromptEdit>(&dialog, kLoginPinFieldName)->text().isEmpty());

    dialog.close();
    // Reading the requests does not remove them: the link's request is still at index 0, and
    // closing adds DLG_NONE at index 1.
    ASSERT_EQ(env.Main().NextDialogRequests().size(), 2u);
    EXPECT_EQ(env.Main().NextDialogRequests()[1].nextDlg, DLG_NONE);
    EXPECT_FALSE(dialog.isVisible());
}

// The dialog is never shown; the message goes straight to its handle. The automatic answer has to
// be set before each SendMessage, as the question is asked while the message is handled. Declining
// (second button) tells the main window nothing, accepting (first button) sends
// iMESSAGE_SHOW_UPGRADE.
TEST_F(PinDialogTest, UnlockAsksTheUpgradeQuestion) {
    CLoginDlg dialog;
    MessageBox::SetAutoAnswer(MessageBox::kSecondButton);
    SendMessage(dialog.Handle(), WM_LOGIN_MESSAGE, 0, iMESSAGE_NEED_UPGRADE);
    EXPECT_TRUE(env.Main().Messages().empty());
    // The flag must be down again after either answer, not just after the accepted one.
    EXPECT_FALSE(g_bMsgBoxShown);
    ASSERT_TRUE(MessageBox::LastShown().has_value());
    EXPECT_EQ(MessageBox::LastShown()->text, Text("update_check"));
    EXPECT_EQ(MessageBox::LastOwner(), &dialog);

    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    SendMessage(dialog.Handle(), WM_LOGIN_MESSAGE, 0, iMESSAGE_NEED_UPGRADE);
    ASSERT_EQ(env.Main().Messages().size(), 1u);
    EXPECT_EQ(env.Main().Messages()[0].code, iMESSAGE_SHOW_UPGRADE);
    EXPECT_EQ(env.Main().Messages()[0].wParam, 0u);
    EXPECT_FALSE(g_bMsgBoxShown);
}

// Replaces the request to the server by a callable, so a test decides when it ends and what text
// it returns. u"OK" means accepted; another text is a refusal and is shown to the user.
class ReRegisterTest : public PinDialogTest {
protected:
    // An unlock dialog whose enrolment is cancelled by `cancel`.
    static CLoginDlg::Services Cancelling(CLoginDlg::CancelOperation cancel) {
        // Members other than cancel keep the values Services gives them by default.
        CLoginDlg::Services services;
        services.cancel = std::move(cancel);
        return services;
    }
};

// Holds the cancel operation open on a condition variable to look at the dialog while it is busy,
// then releases it and waits for the outcome. This works because the operation runs off the test's
// thread: if it ran inside the click, mouseClick would not return and answer would never be set.
TEST_F(ReRegisterTest, ConfirmedAndAcceptedDeletesTheEnrolment) {
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    // These four are captured by reference and declared before the dialog, so they are destroyed
    // after it. Keep that order, as the operation may use them while the dialog lives.
    std::mutex lock;
    std::condition_variable changed;
    bool answer = false;
    std::atomic<int> calls{0};
    CLoginDlg dialog(Cancelling([&] {
        ++calls;
        std::unique_lock<std::mutex> hold(lock);
        // The predicate makes the order irrelevant: if answer is already set the wait ends at
        // once, and a spurious wake-up goes back to waiting.
        changed.wait(hold, [&] { return answer; });
        return std::u16string(u"OK");
    }));
    dialog.show();
    // Must come before the click, which opens the question box and consumes the answer.
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    QTest::mouseClick(Child<QWidget>(&dialog, "LoginReRegisterLink"), Qt::LeftButton);
    EXPECT_EQ(MessageBox::LastShown()->text, Text("alert_reReg2"));
    EXPECT_EQ(MessageBox::LastOwner(), &dialog);
    // While the server is asked: inputs off, the busy indicator up, the file still there.
    EXPECT_FALSE(Child<QWidget>(&dialog, kLoginPinFieldName)->isEnabled());
    EXPECT_FALSE(Child<QWidget>(&dialog, "LoginUnlockButton")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(&dialog, "LoginReRegisterLink")->isEnabled());
    EXPECT_TRUE(test::BusyIndicatorShown());
    EXPECT_TRUE(std::filesystem::exists(env.ConfigPath()));
    {
        // Written under the mutex that the waiting side holds while it tests the predicate, so the
        // notification cannot fall between its test and its sleep.
        std::lock_guard<std::mutex> hold(lock);
        answer = true;
    }
    changed.notify_all();
    // The result comes back asynchronously. The request for the next dialog serves as the sign
    // that it has been handled, and the checks below depend on that.
    ASSERT_TRUE(test::WaitUntil([&] { return !env.Main().NextDialogRequests().empty(); }));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(env.Main().NextDialogRequests()[0].nextDlg, DLG_REG);
    EXPECT_FALSE(std::filesystem::exists(env.ConfigPath()));
    EXPECT_TRUE(Child<QWidget>(&dialog, kLoginPinFieldName)->isEnabled());
    EXPECT_FALSE(test::BusyIndicatorShown());
    EXPECT_FALSE(g_bMsgBoxShown);
}

// The server's text itself becomes the status, without a lookup by key. The enrolment must survive
// byte for byte, since deleting it after a refusal would leave the user with no key.
TEST_F(ReRegisterTest, RefusedByTheServerKeepsTheEnrolment) {
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    const std::string before = ReadFileBytes(env.ConfigPath());
    CLoginDlg dialog(Cancelling([] { return std::u16string(u"No connection"); }));
    dialog.show();
    auto* pin = Child<PromptEdit>(&dialog, kLoginPinFieldName);
    // Typed to show that a refused re-registration empties the PIN field even though no unlock was
    // tried.
    Type(pin, "abc");
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    QTest::mouseClick(Child<QWidget>(&dialog, "LoginReRegisterLink"), Qt::LeftButton);
    ASSERT_TRUE(test::WaitUntil([&] { return Status(&dialog) == "No connection"; }));
    EXPECT_EQ(dialog.Status()->TextAlignment(), Qt::AlignHCenter);
    EXPECT_TRUE(pin->text().isEmpty());
    EXPECT_TRUE(pin->isEnabled());
    EXPECT_TRUE(Child<QWidget>(&dialog, "LoginReRegisterLink")->isEnabled());
    EXPECT_EQ(ReadFileBytes(env.ConfigPath()), before);
    EXPECT_TRUE(env.Main().NextDialogRequests().empty());
    EXPECT_FALSE(test::BusyIndicatorShown());
}

// Answering with the second button must stop before the server is asked, so the operation is
// counted and not just its effect on the file. The focus then returns to the PIN field, ready for
// an unlock.
TEST_F(ReRegisterTest, DeclinedDoesNothing) {
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    std::atomic<int> calls{0};
    CLoginDlg dialog(Cancelling([&calls] {
        ++calls;
        return std::u16string(u"OK");
    }));
    dialog.show();
    MessageBox::SetAutoAnswer(MessageBox::kSecondButton);
    QTest::mouseClick(Child<QWidget>(&dialog, "LoginReRegisterLink"), Qt::LeftButton);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(std::filesystem::exists(env.ConfigPath()));
    EXPECT_EQ(dialog.focusWidget(), Child<QWidget>(&dialog, kLoginPinFieldName));
    EXPECT_FALSE(g_bMsgBoxShown);
}

// ---- change-PIN ------------------------------------------------------------------------

struct ChangeRefusal {
    const char* oldPin;
    const char* newPin;
    const char* confirm;
    const char* statusKey;
    // Object name of the field expected to have the focus after the refusal.
    const char* focused;
    const char* emptied;  // the one field emptied, or nullptr when all are
};

// The first three rows each have one five-character field, which alone is emptied and focused. The
// last two have full-length entries: one fails the comparison of new PIN and confirmation, the
// other passes all entry rules and fails in the file with the old PIN. Both of these empty all
// three fields and return to the old PIN.
TEST_F(PinDialogTest, ChangePinRefusalsLeaveTheFileAlone) {
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    const std::string before = ReadFileBytes(env.ConfigPath());
    const ChangeRefusal cases[] = {
        {"Secr1", "NewPin1", "NewPin1", "err_pinCheck", "ModifyOldPinEdit", "ModifyOldPinEdit"},
        {"Secret1", "NewP1", "NewPin1", "err_pinCheck", "ModifyNewPinEdit", "ModifyNewPinEdit"},
        {"Secret1", "NewPin1", "NewP1", "err_pinCheck", "ModifyConfirmEdit", "ModifyConfirmEdit"},
        // The right old PIN and a confirmation one character off: ModifyPin never runs.
        {"Secret1", "NewPin1", "NewPin2", "err_pinEqual", "ModifyOldPinEdit", nullptr},
        {"Wrong11", "NewPin1", "NewPin1", "err_pinModify", "ModifyOldPinEdit", nullptr},
    };
    // The order is used below: index 0 takes the old PIN, 1 the new one, 2 the confirmation.
    const char* fields[] = {"ModifyOldPinEdit", "ModifyNewPinEdit", "ModifyConfirmEdit"};
    for (const auto& c : cases) {
        CModifyPinDlg dialog;
        dialog.show();
        Type(Child<QWidget>(&dialog, fields[0]), c.oldPin);
        Type(Child<QWidget>(&dialog, fields[1]), c.newPin);
        Type(Child<QWidget>(&dialog, fields[2]), c.confirm);
        PressEnter(Child<QWidget>(&dialog, fields[2]));
        EXPECT_EQ(Status(&dialog), Text(c.statusKey)) << c.oldPin << " " << c.confirm;
        EXPECT_EQ(dialog.focusWidget(), Child<QWidget>(&dialog, c.focused));
        for (const char* field : fields) {
            // With nullptr all fields are expected empty; otherwise just the named one, and the
            // rest must have kept their text. The std::string makes this a comparison of contents,
            // not of pointers.
            const bool emptied = c.emptied == nullptr || std::string(c.emptied) == field;
            EXPECT_EQ(Child<PromptEdit>(&dialog, field)->text().isEmpty(), emptied)
                << field << " after " << c.confirm;
        }
        EXPECT_EQ(ReadFileBytes(env.ConfigPath()), before);
        EXPECT_TRUE(env.Main().NextDialogRequests().empty());
    }
}

TEST_F(PinDialogTest, ChangePinReplacesThePinAndOpensTheKey) {
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    CModifyPinDlg dialog;
    dialog.show();
    EXPECT_EQ(Status(&dialog), Text("modify_pinStatus"));
    Type(Child<QWidget>(&dialog, "ModifyOldPinEdit"), "Secret1");
    Type(Child<QWidget>(&dialog, "ModifyNewPinEdit"), "Other2");
    Type(Child<QWidget>(&dialog, "ModifyConfirmEdit"), "Other2");
    QTest::mouseClick(Child<QWidget>(&dialog, "ModifyChangeButton"), Qt::LeftButton);

    ASSERT_EQ(env.Main().NextDialogRequests().size(), 1u);
    EXPECT_EQ(env.Main().NextDialogRequests()[0].nextDlg, DLG_OTPMAIN);
    EXPECT_EQ(env.Main().NextDialogRequests()[0].wParam, 1u);
    // The key is open without an unlock, and only the new PIN opens the file now.
    EXPECT_EQ(CurrentCredential.keyHex, kKeyHex);
    EXPECT_EQ(CurrentCredential.itCode, "jdoe");
    // Changing the PIN filled the credential, so it is cleared before the two logins to start them
    // from an empty state.
    CurrentCredential.Clear();
    EXPECT_FALSE(LoginWithPin("Secret1"));
    EXPECT_TRUE(LoginWithPin("Other2"));
}

// There is no rule that the new PIN must differ from the old one; the change runs through and the
// file still opens with it.
TEST_F(PinDialogTest, ChangePinToTheSamePinIsAccepted) {
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    CModifyPinDlg dialog;
    dialog.show();
    for (const char* field : {"ModifyOldPinEdit", "ModifyNewPinEdit", "ModifyConfirmEdit"}) {
        Type(Child<QWidget>(&dialog, field), "Secret1");
    }
    PressEnter(Child<QWidget>(&dialog, "ModifyConfirmEdit"));
    ASSERT_EQ(env.Main().NextDialogRequests().size(), 1u);
    CurrentCredential.Clear();
    EXPECT_TRUE(LoginWithPin("Secret1"));
}

// Needs no enrolment, since neither action touches the file. Each adds one request, and the order
// shows that back leads to the unlock dialog and closing to none.
TEST_F(PinDialogTest, ChangePinBackAndClose) {
    CModifyPinDlg dialog;
    dialog.show();
    QTest::mouseClick(Child<QWidget>(&dialog, "ModifyBackLink"), Qt::LeftButton);
    dialog.close();
    const auto requests = env.Main().NextDialogRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].nextDlg, DLG_LOGIN);
    EXPECT_EQ(requests[1].nextDlg, DLG_NONE);
}

// The dialog remembers the field last typed in and returns there after a move. Old and new PIN
// have seven characters each, so the length rule does not interfere; the one-character
// confirmation is no obstacle, as its length is not looked at here.
TEST_F(PinDialogTest, ChangePinCaptionReleaseReturnsToTheLastTypedField) {
    CModifyPinDlg dialog;
    dialog.show();
    Type(Child<QWidget>(&dialog, "ModifyOldPinEdit"), "Secret1");
    Type(Child<QWidget>(&dialog, "ModifyNewPinEdit"), "Other22");
    Type(Child<QWidget>(&dialog, "ModifyConfirmEdit"), "O");
    // Giving the old-PIN field the focus without typing must not replace the remembered field.
    Child<QWidget>(&dialog, "ModifyOldPinEdit")->setFocus();
    ReleaseCaption(&dialog);
    EXPECT_EQ(dialog.focusWidget(), Child<QWidget>(&dialog, "ModifyConfirmEdit"));

    // A short old PIN wins over the remembered field.
    Child<PromptEdit>(&dialog, "ModifyOldPinEdit")->setText("Sec");
    // The focus is in the confirmation at this point, so a second release that changed nothing
    // would be noticed.
    ReleaseCaption(&dialog);
    EXPECT_EQ(dialog.focusWidget(), Child<QWidget>(&dialog, "ModifyOldPinEdit"));
}

}  // namespace
}  // namespace zotp
