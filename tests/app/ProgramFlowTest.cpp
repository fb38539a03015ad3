// The program's own dialogs under the hidden main window: an enrolment made by SetPin,
// the first show, unlocking with Enter, the caption's manners and the shared position.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <vector>

#include "ShellTestDialogs.h"
#include "app/CZentrelOTP64App.h"
#include "app/ProgramDialogs.h"
#include "i18n/Language.h"
#include "pages/COtpMainDlg.h"
#include "pin/PinOperations.h"
#include "platform/DialogBase.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"
#include "storage/DataFolders.h"
#include "storage/PointFile.h"

namespace zotp::test {
namespace {

// Drives the real dialogs through window messages and simulated keys, and checks which dialog is
// visible, which have been built and what the shared credential holds. SetUp stores an enrolment
// in a temporary home, wipes it from memory and starts the hidden main window, so a test begins
// with the key only on disk. Tests then send a tray message or request a dialog, and read the
// result from the dialog table, g_iCurDlg and CurrentCredential. That state is global, so it is
// reset both before and after a test.
class ProgramFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetShellState();
        CurrentCredential.keyHex = "00112233445566778899AABBCCDDEEFF";
        CurrentCredential.itCode = "tester";
        CurrentCredential.deviceId = "8888" + std::string(36, 'A');
        ASSERT_TRUE(SetPin("123456"));
        // Copied before Clear() wipes the credential; the device check below has to answer with
        // this same value.
        m_keyCheck = CurrentCredential.keyCheck;
        CurrentCredential.Clear();
        // The device check finds the enrolment still belongs to this device (and its answer
        // has no date, so the clock is not checked).
        ProgramServices services;
        // The init-capture gives the callback its own copy of the string, so it does not reach
        // back into the fixture.
        services.main.deviceCheck = [keyCheck = m_keyCheck](std::string& serverKeyCheck,
                                                            std::string&) {
            serverKeyCheck = keyCheck;
            return std::u16string(u"OK");
        };
        MainWindowOptions options;
        // Captures services by value, because the local is gone once SetUp returns while the main
        // window still holds the factory.
        options.createDialogs = [services] { return CreateProgramDialogs(services); };
        options.trayAvailable = true;
        m_main = std::make_unique<CZentrelOTP64Dlg>(std::move(options));
        ASSERT_TRUE(m_main->OnInitDialog());
    }

    void TearDown() override {
        // The window goes first, while the credential, the shell globals and the temporary folders
        // its dialogs use are still in place.
        m_main.reset();
        CurrentCredential.Clear();
        ResetShellState();
    }

    DialogBase* Dialog(int index) { return m_main->Dialogs()[index].window.get(); }
    void Send(unsigned msg, uintptr_t wParam, intptr_t lParam) {
        SendMessage(m_main->Handle(), msg, wParam, lParam);
    }
    // The indices of the dialogs made so far; -1 for the upgrade dialog.
    std::vector<int> MadeDialogs() {
        // The result is in index order, not in the order of creation: after an unlock it reads
        // DLG_OTPMAIN, DLG_LOGIN although the unlock dialog was made first.
        std::vector<int> made;
        for (int i = DLG_OTPMAIN; i <= DLG_TRAYCONFIG; ++i) {
            if (m_main->Dialogs()[i].IsMade()) {
                made.push_back(i);
            }
        }
        if (m_main->Dialogs().upgrade.dialog.IsMade()) {
            made.push_back(-1);
        }
        return made;
    }
    QWidget* PinField() {
        return Dialog(DLG_LOGIN)->findChild<QWidget*>(QString::fromLatin1(kLoginPinFieldName));
    }

    // Must stay above the ScopedEnv members, whose initialisers read its path. Destruction runs in
    // reverse, so the folder outlives both them and the window.
    TempDir m_home;
    ScopedEnv m_data{"XDG_DATA_HOME", (m_home.path() / "data").string()};
    ScopedEnv m_config{"XDG_CONFIG_HOME", (m_home.path() / "config").string()};
    ScopedEnv m_homeEnv{"HOME", m_home.path().string()};
    std::string m_keyCheck;
    std::unique_ptr<CZentrelOTP64Dlg> m_main;
};

TEST_F(ProgramFlowTest, UnlockWithEnterOpensTheMainWindow) {
    Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);
    ASSERT_TRUE(Dialog(DLG_LOGIN)->isVisible());
    EXPECT_EQ(g_iCurDlg, DLG_LOGIN);
    QWidget* pin = PinField();
    ASSERT_NE(pin, nullptr);

    QTest::keyClicks(pin, QStringLiteral("654321"));
    QTest::keyClick(pin, Qt::Key_Return);
    EXPECT_TRUE(Dialog(DLG_LOGIN)->isVisible());  // a wrong PIN keeps the dialog
    EXPECT_TRUE(CurrentCredential.keyHex.empty());

    // Typed without clearing the field, so this also depends on the failed attempt having dropped
    // its text; otherwise the entry would be 654321123456.
    QTest::keyClicks(pin, QStringLiteral("123456"));
    QTest::keyClick(pin, Qt::Key_Return);
    EXPECT_FALSE(Dialog(DLG_LOGIN)->isVisible());
    EXPECT_TRUE(Dialog(DLG_OTPMAIN)->isVisible());
    EXPECT_EQ(g_iCurDlg, DLG_OTPMAIN);
    // SetUp emptied the credential, so this key can only have come back from the stored enrolment.
    EXPECT_EQ(CurrentCredential.keyHex, "00112233445566778899AABBCCDDEEFF");
}

TEST_F(ProgramFlowTest, DialogsAreMadeWhenFirstNeededAndThenKept) {
    // In the tray after start: every dialog is available, none is built yet.
    EXPECT_TRUE(MadeDialogs().empty());
    // The program's icon goes to each dialog, not to the whole program: the tray icon's own
    // window would otherwise have it drawn at every size during the start.
    EXPECT_TRUE(QGuiApplication::windowIcon().isNull());
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<DialogBase*>(widget), nullptr) << widget->objectName().toStdString();
    }
    for (int i = DLG_OTPMAIN; i <= DLG_TRAYCONFIG; ++i) {
        EXPECT_TRUE(m_main->Dialogs()[i].Exists()) << i;
        EXPECT_FALSE(m_main->Dialogs()[i].IsVisible()) << i;
    }
    EXPECT_TRUE(MadeDialogs().empty()) << "asking whether a dialog is shown made it";

    // The first Show makes the unlock dialog only; unlocking makes the main window.
    Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);
    EXPECT_EQ(MadeDialogs(), std::vector<int>{DLG_LOGIN});
    DialogBase* login = Dialog(DLG_LOGIN);
    ASSERT_TRUE(login->isVisible());
    QTest::keyClicks(PinField(), QStringLiteral("123456"));
    QTest::keyClick(PinField(), Qt::Key_Return);
    EXPECT_EQ(MadeDialogs(), (std::vector<int>{DLG_OTPMAIN, DLG_LOGIN}));
    EXPECT_TRUE(Dialog(DLG_OTPMAIN)->isVisible());

    // Shown again, the unlock dialog is the same window.
    g_iNextDlg = DLG_LOGIN;
    Send(WM_MAIN_MESSAGE, 0, iMESSAGE_SHOW_NEXTDLG);
    EXPECT_EQ(Dialog(DLG_LOGIN), login);
    EXPECT_TRUE(login->isVisible());
    EXPECT_FALSE(Dialog(DLG_OTPMAIN)->isVisible());
}

TEST_F(ProgramFlowTest, EveryDialogIsNamedAfterTheProductTitle) {
    const QString title = QString::fromStdU16String(g_Language.m_strTitle).trimmed();
    EXPECT_TRUE(title.contains(QString::fromStdString(GetOwnFileVersion()))) << title.toStdString();
    int named = 0;
    for (const auto& entry : m_main->Dialogs().byIndex) {
        // Skips entries that are embedded in another widget, since only a top-level window shows a
        // title.
        if (entry.window && entry.window->isWindow()) {
            EXPECT_EQ(entry.window->windowTitle(), title)
                << entry.window->objectName().toStdString();
            ++named;
        }
    }
    // Keeps the loop from passing without having compared anything.
    EXPECT_GE(named, 2);
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("zentrel-otp"));
}

TEST_F(ProgramFlowTest, CaptionDoubleClickDoesNothing) {
    Send(kWmCommand, ID_TRAY_SHOW, 0);
    DialogBase* login = Dialog(DLG_LOGIN);
    ASSERT_TRUE(login->isVisible());
    const QRect before = login->geometry();
    QTest::mouseDClick(login, Qt::LeftButton, Qt::NoModifier, login->CaptionRect().center());
    EXPECT_EQ(login->geometry(), before);
    EXPECT_TRUE(login->isVisible());
    EXPECT_FALSE(login->isMaximized());
}

TEST_F(ProgramFlowTest, KeyboardMoveSavesThePositionForEveryDialog) {
    Send(kWmCommand, ID_TRAY_SHOW, 0);
    DialogBase* login = Dialog(DLG_LOGIN);
    const QPoint start = login->frameGeometry().topLeft();
    login->BeginKeyboardMove();
    QTest::keyClick(login, Qt::Key_Right);
    QTest::keyClick(login, Qt::Key_Down);
    QTest::keyClick(login, Qt::Key_Return);
    const QPoint moved = login->frameGeometry().topLeft();
    // Stops here if nothing moved, because the position comparisons below would then prove little.
    ASSERT_NE(moved, start);
    // Return ends the move and must not also act as Enter on the unlock dialog.
    EXPECT_TRUE(login->isVisible());
    int cx = 0;
    int cy = 0;
    ASSERT_TRUE(ReadPointFile(cx, cy));
    EXPECT_EQ(QPoint(cx, cy), moved);
    // None of these has been shown in this test, so their position must come from the shared one,
    // not from a move of their own.
    for (int i : {DLG_OTPMAIN, DLG_SETPIN, DLG_MODIFYPIN}) {
        EXPECT_EQ(Dialog(i)->frameGeometry().topLeft(), moved) << i;
    }
}

TEST_F(ProgramFlowTest, ChangePinLinkLeadsToTheChangePinDialogAndBack) {
    Send(kWmCommand, ID_TRAY_SHOW, 0);
    ASSERT_TRUE(Dialog(DLG_LOGIN)->isVisible());
    RequestNextDialog(DLG_MODIFYPIN);
    EXPECT_TRUE(Dialog(DLG_MODIFYPIN)->isVisible());
    EXPECT_FALSE(Dialog(DLG_LOGIN)->isVisible());
    RequestNextDialog(DLG_LOGIN);
    EXPECT_TRUE(Dialog(DLG_LOGIN)->isVisible());
    // focusWidget() reports the child that would take the keys even when the window is not active,
    // so the check does not depend on the desktop granting activation.
    EXPECT_EQ(Dialog(DLG_LOGIN)->focusWidget(), PinField());
}

}  // namespace
}  // namespace zotp::test
