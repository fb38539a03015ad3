// The unlock dialog with the stronger kinds of key protection: the slow opening runs on a
// worker behind the busy indicator, and each failure shows its own text.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include <unistd.h>

#include "pages/DialogTestSupport.h"
#include "pin/CLoginDlg.h"
#include "pin/CModifyPinDlg.h"
#include "pin/CSetPinDlg.h"
#include "platform/MessageBox.h"
#include "platform/PromptEdit.h"
#include "seal/KeyPolicy.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"
#include "support/SoftwareTpm.h"

namespace zotp {
namespace {

constexpr const char* kKeyHex = "3132333435363738393031323334353A";

// Each test chooses its policy, enrols a PIN and only then calls Open, so the dialog is built on
// the state under test. Members are destroyed in reverse order, so the dialog goes before the
// scratch folder and the environment it works with.
class UnlockKindsTest : public ::testing::Test {
protected:
    test::DialogTestEnvironment env;
    test::TempDir scratch;
    std::unique_ptr<CLoginDlg> dialog;

    // The policy override is not part of the fixture object, so it has to be withdrawn here or the
    // next test would run under it.
    void TearDown() override { SetKeyProtectionForTests(std::nullopt); }
    // The default address names a device that does not exist, so a test that needs no TPM gives
    // the policy alone.
    void Policy(KeyProtectionPolicy policy, const std::string& tcti = "device:/nonexistent") {
        SetKeyProtectionForTests(KeyProtectionSettings{policy, tcti});
    }
    PromptEdit* Pin() { return dialog->findChild<PromptEdit*>(kLoginPinFieldName); }
    void Open() {
        dialog = std::make_unique<CLoginDlg>();
        dialog->show();
    }
    // Types into the PIN field and presses Return, then comes back without waiting for the result.
    // Callers have to wait for a status text or a dialog request before they check the outcome.
    void Enter(const char* pin) {
        Pin()->setFocus();
        QTest::keyClicks(Pin(), pin);
        QTest::keyClick(Pin(), Qt::Key_Return);
    }
    QString Text(const std::string& key) {
        return QString::fromStdU16String(test::FixtureText(key));
    }
    // Waits up to 30 seconds for exactly this text. A different failure text therefore shows up as
    // a timeout, not as an immediate mismatch.
    bool WaitForStatus(const QString& text) {
        return test::WaitUntil([&] { return dialog->StatusText() == text; }, 30000);
    }
};

TEST_F(UnlockKindsTest, AHardenedKeyOpensOnAWorkerBehindTheBusyIndicator) {
    Policy(KeyProtectionPolicy::Hardened);
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    Open();
    Enter("Secret2");
    // The worker cannot report before events run: the dialog is busy now.
    EXPECT_TRUE(test::BusyIndicatorShown());
    EXPECT_FALSE(Pin()->isEnabled());
    // Waiting runs the event loop, which is what lets the worker's result reach the dialog.
    ASSERT_TRUE(WaitForStatus(Text("err_pinVerify")));
    EXPECT_FALSE(test::BusyIndicatorShown());
    // A wrong PIN has to leave the field enabled and empty, since the second try below types into
    // the same field without clearing it.
    EXPECT_TRUE(Pin()->isEnabled());
    EXPECT_TRUE(Pin()->text().isEmpty());
    EXPECT_TRUE(CurrentCredential.keyHex.empty());

    // The key was enrolled with "Secret1", so this try also holds that the letter case of the PIN
    // does not matter.
    Enter("SECRET1");
    EXPECT_TRUE(test::BusyIndicatorShown());
    ASSERT_TRUE(test::WaitUntil([&] { return !env.Main().NextDialogRequests().empty(); }, 30000));
    EXPECT_EQ(env.Main().NextDialogRequests()[0].nextDlg, DLG_OTPMAIN);
    EXPECT_EQ(CurrentCredential.keyHex, kKeyHex);
    EXPECT_EQ(CurrentCredential.itCode, "jdoe");
    EXPECT_FALSE(test::BusyIndicatorShown());
    EXPECT_TRUE(Pin()->isEnabled());
}

TEST_F(UnlockKindsTest, AKindThisVersionDoesNotKnowIsNotAWrongPin) {
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    const std::string bytes = test::ReadFileBytes(env.ConfigPath());
    // Puts a KeyKind member at the front of the saved object: substr(1) drops the old opening
    // brace and the new text brings its own. For example {"a":1} becomes
    // {"KeyKind":"later","a":1}. The trailing comma needs at least one member to follow it.
    test::WriteFileBytes(env.ConfigPath(), "{\"KeyKind\":\"later\"," + bytes.substr(1));
    Open();
    Enter("Secret1");
    ASSERT_TRUE(WaitForStatus(Text("err_keyUnknown")));
    EXPECT_TRUE(env.Main().NextDialogRequests().empty());
    EXPECT_TRUE(CurrentCredential.keyHex.empty());
}

TEST_F(UnlockKindsTest, AClearedTpmLeadsToRegistration) {
    test::SoftwareTpm tpm(scratch.path() / "tpm");
    ASSERT_TRUE(tpm.Start()) << tpm.error();
    Policy(KeyProtectionPolicy::Tpm, tpm.Tcti());
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    // Clearing has to come after enrolment: the configuration file still holds the record, but the
    // TPM can no longer open it.
    ASSERT_TRUE(tpm.Tool("tpm2_clear"));
    Open();
    // The answer is set before the PIN is entered, because the message comes up while the opening
    // is being handled and nobody is there to press a button.
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    Enter("Secret1");
    ASSERT_TRUE(test::WaitUntil([&] { return !env.Main().NextDialogRequests().empty(); }, 30000));
    EXPECT_EQ(MessageBox::LastShown()->text, Text("alert_tpmGone"));
    EXPECT_EQ(env.Main().NextDialogRequests()[0].nextDlg, DLG_REG);
    // Accepting the message removes the useless record as well as asking for the registration
    // dialog.
    EXPECT_FALSE(std::filesystem::exists(env.ConfigPath()));
    EXPECT_FALSE(g_bMsgBoxShown);
}

TEST_F(UnlockKindsTest, ALockedTpmSaysWhenToTryAgain) {
    test::SoftwareTpm tpm(scratch.path() / "tpm");
    ASSERT_TRUE(tpm.Start()) << tpm.error();
    // Sets the lockout rule to one permitted failure and a recovery time of 120 seconds, so a
    // single wrong PIN locks the TPM.
    ASSERT_TRUE(tpm.Tool("tpm2_dictionarylockout -s -n 1 -t 120 -l 300"));
    Policy(KeyProtectionPolicy::Tpm, tpm.Tcti());
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    Open();
    Enter("Wrong-1");
    ASSERT_TRUE(WaitForStatus(Text("err_pinVerify")));
    // This is the right PIN, refused only because the try before it used up the one permitted
    // failure.
    Enter("Secret1");
    // The 120 seconds of recovery time are shown as 2 minutes.
    const QString lockedOut = Text("err_tpmLockout").replace("%1", "2");
    ASSERT_TRUE(WaitForStatus(lockedOut)) << dialog->StatusText().toStdString();
    EXPECT_TRUE(CurrentCredential.keyHex.empty());
    // A lockout passes with time, so unlike a cleared TPM it must leave the enrolled record in
    // place.
    EXPECT_TRUE(std::filesystem::exists(env.ConfigPath()));
}

// The set-PIN and change-PIN dialogs say what kept the new PIN from sealing the key, in the
// unlock's words, instead of saying nothing or blaming the old PIN.
TEST_F(UnlockKindsTest, SetPinSaysWhyTheTpmCouldNotSeal) {
    struct Case {
        const char* tcti;
        const char* statusKey;
    };
    const test::TempDir noAccess;
    // A plain file without any permission bits takes the place of a device node, so opening it
    // fails for lack of access and not because it is missing.
    const auto node = noAccess.path() / "tpmrm0";
    test::WriteFileBytes(node, "");
    std::filesystem::permissions(node, std::filesystem::perms::none);
    // Root can read the file whatever its mode, so the access call tells whether the denied case
    // can be produced at all.
    const bool rootIgnoresModes = ::access(node.c_str(), R_OK) == 0;
    // The case table keeps only the c_str pointer, so this string has to outlive the loop.
    const std::string deniedTcti = "device:" + node.string();
    for (const Case& c : {Case{"device:/nonexistent/tpmrm0", "err_tpmNone"},
                          Case{deniedTcti.c_str(), "err_tpmDenied"}}) {
        if (rootIgnoresModes && std::string(c.statusKey) == "err_tpmDenied") {
            continue;  // root may open any node
        }
        SCOPED_TRACE(c.tcti);
        Policy(KeyProtectionPolicy::Tpm, c.tcti);
        // The dialog seals the credential held in this global, so every round fills it in again.
        // The part after the loop sets none and works with what the last round left.
        CurrentCredential.keyHex = kKeyHex;
        CurrentCredential.itCode = "jdoe";
        CurrentCredential.deviceId = "8888ABCDEF0123456789ABCDEF0123456789ABCD";
        CSetPinDlg setPin;
        setPin.show();
        auto* first = setPin.findChild<PromptEdit*>("SetPinEdit");
        auto* confirm = setPin.findChild<PromptEdit*>("SetPinConfirmEdit");
        QTest::keyClicks(first, "Secret1");
        QTest::keyClicks(confirm, "Secret1");
        QTest::keyClick(confirm, Qt::Key_Return);
        // Checked straight after the key press with no waiting, so here the dialog has to finish
        // its sealing within the Return key's handling.
        EXPECT_EQ(setPin.StatusText(), Text(c.statusKey));
        EXPECT_FALSE(std::filesystem::exists(env.ConfigPath()));
        EXPECT_TRUE(env.Main().NextDialogRequests().empty());
        EXPECT_TRUE(first->text().isEmpty());
    }
    // best falls back to hardened where no TPM answers, and the PIN is set.
    Policy(KeyProtectionPolicy::Best, "device:/nonexistent/tpmrm0");
    CSetPinDlg setPin;
    setPin.show();
    QTest::keyClicks(setPin.findChild<PromptEdit*>("SetPinEdit"), "Secret1");
    QTest::keyClicks(setPin.findChild<PromptEdit*>("SetPinConfirmEdit"), "Secret1");
    QTest::keyClick(setPin.findChild<PromptEdit*>("SetPinConfirmEdit"), Qt::Key_Return);
    ASSERT_EQ(env.Main().NextDialogRequests().size(), 1u);
    EXPECT_EQ(env.Main().NextDialogRequests()[0].nextDlg, DLG_OTPMAIN);
    EXPECT_NE(test::ReadFileBytes(env.ConfigPath()).find("hardened"), std::string::npos);
}

TEST_F(UnlockKindsTest, ChangePinOnALockedTpmSaysWhenToTryAgain) {
    test::SoftwareTpm tpm(scratch.path() / "tpm");
    ASSERT_TRUE(tpm.Start()) << tpm.error();
    ASSERT_TRUE(tpm.Tool("tpm2_dictionarylockout -s -n 1 -t 120 -l 300"));
    Policy(KeyProtectionPolicy::Tpm, tpm.Tcti());
    ASSERT_TRUE(test::EnrolWithPin("Secret1", kKeyHex));
    // The whole file is kept for comparison, so a refused change that rewrote even one byte would
    // be noticed.
    const std::string before = test::ReadFileBytes(env.ConfigPath());
    // This local dialog hides the fixture's member of the same name, and the helper below captures
    // the local one.
    CModifyPinDlg dialog;
    dialog.show();
    // Fills all three fields and submits from the last. The new PIN and its confirmation agree, so
    // only the old PIN or the TPM can make the change fail.
    const auto change = [&](const char* oldPin) {
        QTest::keyClicks(dialog.findChild<PromptEdit*>("ModifyOldPinEdit"), oldPin);
        QTest::keyClicks(dialog.findChild<PromptEdit*>("ModifyNewPinEdit"), "Other22");
        QTest::keyClicks(dialog.findChild<PromptEdit*>("ModifyConfirmEdit"), "Other22");
        QTest::keyClick(dialog.findChild<PromptEdit*>("ModifyConfirmEdit"), Qt::Key_Return);
    };
    change("Wrong-1");
    EXPECT_EQ(dialog.StatusText(), Text("err_pinModify"));
    // The old PIN is right this time, but the failure just before has locked the TPM, so the text
    // must speak of waiting and not of a wrong PIN.
    change("Secret1");
    EXPECT_EQ(dialog.StatusText(), Text("err_tpmLockout").replace("%1", "2"));
    EXPECT_EQ(test::ReadFileBytes(env.ConfigPath()), before);
    EXPECT_TRUE(env.Main().NextDialogRequests().empty());
}

}  // namespace
}  // namespace zotp
