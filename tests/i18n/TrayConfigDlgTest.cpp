// The language dialog under the hidden main window with the program's own dialogs and the
// shipped catalogue: the list, choosing a language with the mouse or the keyboard, what follows
// at once and at the next start.
#include <gtest/gtest.h>

#include <json/writer.h>

#include <QApplication>
#include <QTest>
#include <fstream>

#include "app/CZentrelOTP64App.h"
#include "app/CZentrelOTP64Dlg.h"
#include "app/ProgramDialogs.h"
#include "crypto/Encoding.h"
#include "i18n/CTrayConfigDlg.h"
#include "i18n/Language.h"
#include "platform/DialogBase.h"
#include "platform/MessageBox.h"
#include "platform/MessageLoop.h"
#include "platform/PinListBox.h"
#include "platform/TrayIcon.h"
#include "shell/ShellGlobals.h"
#include "storage/LanType.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Reads the expected text straight from the loaded catalogue, whatever the current language is.
// That lets a test compare against Chinese and English side by side. A missing or non-string value
// gives empty text.
QString Text(const char* language, const char* key) {
    const Json::Value& value = g_jsonLanguage[language][key];
    return QString::fromStdU16String(
        GbkToWide(value.isString() ? value.asString() : std::string()));
}

class TrayConfigDlgTest : public ::testing::Test {
protected:
    // The flags, the current dialog and the queued answers are globals shared by all tests, so
    // they are reset before the window is created.
    void SetUp() override {
        g_bMsgBoxShown = false;
        g_bLanguageChanged = false;
        g_iCurDlg = DLG_NONE;
        MessageBox::ClearAutoAnswers();
        // Stored before Start, because the start reads it; otherwise the locale of the machine
        // would choose the language.
        ASSERT_TRUE(WriteLanType("chs"));
        Start();
    }
    void TearDown() override {
        m_main.reset();
        MessageBox::ClearAutoAnswers();
        g_hMainWnd = {};
        g_bMsgBoxShown = false;
    }
    // Serves both as the first start and as a restart within a test. A failed check in here leaves
    // this method alone, and a test that called it runs on.
    void Start() {
        // The old window goes first, so that two main windows never exist together.
        m_main.reset();
        MainWindowOptions options;
        options.createDialogs = [] { return CreateProgramDialogs({}); };
        options.trayAvailable = true;
        m_main = std::make_unique<CZentrelOTP64Dlg>(std::move(options));
        ASSERT_TRUE(m_main->OnInitDialog());
    }
    DialogBase* Dialog(int index) { return m_main->Dialogs()[index].window.get(); }
    // The cast is unchecked and relies on CreateProgramDialogs placing this dialog at index
    // DLG_TRAYCONFIG.
    CTrayConfigDlg* Config() { return static_cast<CTrayConfigDlg*>(Dialog(DLG_TRAYCONFIG)); }
    PinListBox* List() { return Config()->List(); }
    void Send(unsigned msg, uintptr_t wParam, intptr_t lParam) {
        SendMessage(m_main->Handle(), msg, wParam, lParam);
    }
    void ClickPin(int row) {
        const QRect pin = List()->PinRect(row);
        // An empty rectangle means there is no pin to click in this row, and a click at its centre
        // would hit something else.
        ASSERT_FALSE(pin.isEmpty()) << row;
        // Qt item views take mouse events on their viewport, and the pin rectangle is used in the
        // viewport's coordinates.
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, pin.center());
    }

    // The order of these members matters: the variables below take their paths from this folder,
    // and the window, declared last, is destroyed before the variables are restored.
    TempDir m_home;
    ScopedEnv m_data{"XDG_DATA_HOME", (m_home.path() / "data").string()};
    ScopedEnv m_config{"XDG_CONFIG_HOME", (m_home.path() / "config").string()};
    ScopedEnv m_homeEnv{"HOME", m_home.path().string()};
    std::unique_ptr<CZentrelOTP64Dlg> m_main;
};

// Two languages give four rows: the caption, the first language, a separator and the second
// language. Language index i is therefore at row 1 + 2 * i, which puts index 1 at row 3.
TEST_F(TrayConfigDlgTest, ListsTwoLanguagesWithASeparatorAndMarksTheCurrentOne) {
    ASSERT_EQ(List()->RowCount(), 4);
    EXPECT_EQ(List()->KindOf(0), PinListBox::RowKind::Caption);
    EXPECT_EQ(List()->TextOf(0), Text("chs", "cfg_lanChoise"));
    EXPECT_EQ(List()->KindOf(1), PinListBox::RowKind::Item);
    EXPECT_EQ(List()->KindOf(2), PinListBox::RowKind::Separator);
    EXPECT_EQ(List()->KindOf(3), PinListBox::RowKind::Item);
    // Row 1 is the current language (chs): marked, disabled, its pin off.
    EXPECT_EQ(List()->DescriptionOf(1), Text("chs", "cfg_lanSelected"));
    EXPECT_FALSE(List()->IsRowEnabled(1));
    EXPECT_FALSE(List()->IsPinOn(1));
    EXPECT_EQ(List()->DescriptionOf(3), Text("chs", "cfg_lanCanSel"));
    EXPECT_TRUE(List()->IsRowEnabled(3));
    EXPECT_TRUE(List()->IsPinOn(3));
    EXPECT_EQ(List()->TextOf(3), QString::fromStdU16String(g_Language.m_vecShowLans[1]));
    // A screen reader reads each row's name and its description.
    EXPECT_EQ(List()->item(3)->data(Qt::AccessibleTextRole).toString(), List()->TextOf(3));
    EXPECT_EQ(List()->item(3)->data(Qt::AccessibleDescriptionRole).toString(),
              List()->DescriptionOf(3));
}

// Follows one change all the way: the question, the new texts on everything already open, the
// return to the earlier dialog and a restart.
TEST_F(TrayConfigDlgTest, YesOnRowThreeSwitchesToEnglishAtOnceAndForTheNextStart) {
    Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);  // the registration dialog
    ASSERT_EQ(g_iCurDlg, DLG_REG);
    // Opening the configuration hides the registration dialog, which has to come back once the
    // configuration is closed.
    Send(kWmCommand, ID_TRAY_CONFIGURE, 0);
    ASSERT_TRUE(Config()->isVisible());
    EXPECT_FALSE(Dialog(DLG_REG)->isVisible());

    // The answer is queued before the click because the click asks its question at once. The first
    // button is Yes.
    MessageBox::SetAutoAnswer(kMsgBoxFirstButton);
    ClickPin(3);
    // The question is still in Chinese, since it is asked before the language changes.
    EXPECT_EQ(MessageBox::LastShown()->text, Text("chs", "cfg_lanChangeWarn"));
    EXPECT_EQ(MessageBox::LastOwner(), Config());
    EXPECT_EQ(GetLanType(), "eng");
    EXPECT_EQ(ReadLanType(), "eng");
    EXPECT_TRUE(g_bLanguageChanged);
    EXPECT_FALSE(g_bMsgBoxShown);
    // The list, the caption, the tray tool tip and the message box speak English at once.
    EXPECT_EQ(List()->TextOf(0), Text("eng", "cfg_lanChoise"));
    EXPECT_EQ(List()->DescriptionOf(3), Text("eng", "cfg_lanSelected"));
    EXPECT_FALSE(List()->IsRowEnabled(3));
    EXPECT_TRUE(List()->IsRowEnabled(1));
    EXPECT_EQ(DialogBase::CaptionTitle(), QString::fromStdU16String(g_Language.m_strTitle));
    EXPECT_TRUE(DialogBase::CaptionTitle().startsWith(Text("eng", "main_title")));
    EXPECT_EQ(m_main->Tray()->ToolTip(), Text("eng", "tray_title"));
    MessageBox::SetAutoAnswer(kMsgBoxSecondButton);
    // Shows a two-button box just to read its button texts, which must already be the English
    // ones.
    ShowMsgBox(u"?", true, false);
    EXPECT_EQ(MessageBox::LastShown()->firstButton, Text("eng", "msg_btnYes"));
    EXPECT_EQ(MessageBox::LastShown()->secondButton, Text("eng", "msg_btnNo"));
    g_bMsgBoxShown = false;

    // Closing brings back the registration dialog, in English.
    Config()->close();
    EXPECT_FALSE(Config()->isVisible());
    EXPECT_TRUE(Dialog(DLG_REG)->isVisible());
    EXPECT_EQ(g_iCurDlg, DLG_REG);
    // The change flag stays set while the dialog is open and is cleared when it closes.
    EXPECT_FALSE(g_bLanguageChanged);
    EXPECT_EQ(Dialog(DLG_REG)->StatusText(), Text("eng", "reg_regStatus"));

    // A new start reads the stored choice.
    SetLanType("chs");
    Start();
    EXPECT_EQ(GetLanType(), "eng");
    EXPECT_EQ(List()->TextOf(0), Text("eng", "cfg_lanChoise"));
}

// Uses the queue of automatic answers as a probe: an answer that is still queued after a click
// proves that no question was asked.
TEST_F(TrayConfigDlgTest, NoChangesNothingAndTheCurrentRowCannotStartAChange) {
    Send(kWmCommand, ID_TRAY_CONFIGURE, 0);
    MessageBox::SetAutoAnswer(kMsgBoxSecondButton);
    ClickPin(3);
    EXPECT_EQ(GetLanType(), "chs");
    EXPECT_EQ(ReadLanType(), "chs");
    EXPECT_FALSE(g_bLanguageChanged);
    EXPECT_FALSE(g_bMsgBoxShown);

    // The current language's row asks nothing.
    MessageBox::SetAutoAnswer(kMsgBoxFirstButton);
    // The current row has its pin off, so the click goes to the middle of the row instead of using
    // ClickPin.
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                      List()->visualItemRect(List()->item(1)).center());
    // The row is one that could be chosen, but the control id is not that of the list, so the
    // dialog must ignore it.
    Config()->OnPinClicked(CTrayConfigDlg::kListId + 1, 3);  // another control's click
    EXPECT_EQ(MessageBox::PendingAutoAnswers(), 1);
    EXPECT_EQ(GetLanType(), "chs");
}

TEST_F(TrayConfigDlgTest, KeyboardMovesBetweenLanguageRowsAndChoosesWithSpaceOrEnter) {
    Send(kWmCommand, ID_TRAY_CONFIGURE, 0);
    EXPECT_EQ(Config()->focusWidget(), List());
    // Rows 0 and 2 are the caption and the separator, which the keyboard must skip, so Up goes
    // from 3 to 1 and then stays there.
    EXPECT_EQ(List()->CurrentItemRow(), 3);  // the first row that can be chosen
    QTest::keyClick(List(), Qt::Key_Up);
    EXPECT_EQ(List()->CurrentItemRow(), 1);  // the current language can be reached, not chosen
    QTest::keyClick(List(), Qt::Key_Up);
    EXPECT_EQ(List()->CurrentItemRow(), 1);
    MessageBox::SetAutoAnswer(kMsgBoxFirstButton);
    QTest::keyClick(List(), Qt::Key_Space);
    QTest::keyClick(List(), Qt::Key_Return);
    // Neither key used the queued answer, so neither asked a question on the current language's
    // row.
    EXPECT_EQ(MessageBox::PendingAutoAnswers(), 1);
    EXPECT_EQ(GetLanType(), "chs");
    EXPECT_TRUE(Config()->isVisible());  // Enter never closes the dialog

    QTest::keyClick(List(), Qt::Key_Down);
    EXPECT_EQ(List()->CurrentItemRow(), 3);
    // The answer queued earlier is still waiting and says Yes to the question this key raises.
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_EQ(GetLanType(), "eng");
    EXPECT_TRUE(Config()->isVisible());
}

// The request for the login dialog arrives while the configuration is open, and the configuration
// must stay in front.
TEST_F(TrayConfigDlgTest, WhileVisibleNoOtherDialogIsShown) {
    Send(kWmCommand, ID_TRAY_CONFIGURE, 0);
    g_iNextDlg = DLG_LOGIN;
    Send(WM_MAIN_MESSAGE, 1, iMESSAGE_SHOW_NEXTDLG);
    EXPECT_FALSE(Dialog(DLG_LOGIN)->isVisible());
    EXPECT_TRUE(Config()->isVisible());
}

// The dialog over a catalogue of the test's own, made from the shipped English texts (plain
// ASCII, so they are the same bytes in code page 936).
class TrayConfigCatalogueTest : public TrayConfigDlgTest {
protected:
    // Does not call the base version, so no window exists yet and no choice is stored. A test
    // first writes its catalogue and a choice, then calls Start.
    void SetUp() override {
        g_bMsgBoxShown = false;
        g_bLanguageChanged = false;
        g_iCurDlg = DLG_NONE;
        MessageBox::ClearAutoAnswers();
        SetCataloguePathForTesting(std::nullopt);
        ASSERT_EQ(EnsureCatalogueLoaded(), 0);
        // Assignment copies the whole object, so it survives when the test replaces the loaded
        // catalogue.
        m_english = g_jsonLanguage["eng"];
        ASSERT_TRUE(m_english["traymenu"].isArray());
    }
    void TearDown() override {
        // The base version destroys the window first, while the test's own catalogue path is still
        // in place.
        TrayConfigDlgTest::TearDown();
        SetCataloguePathForTesting(std::nullopt);
        SetLanType("chs");
    }
    void UseCatalogue(const Json::Value& catalogue) {
        const std::filesystem::path path = m_home.path() / "language.json";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the path is set.
        std::ofstream(path, std::ios::binary)
            << Json::writeString(Json::StreamWriterBuilder(), catalogue);
        SetCataloguePathForTesting(path);
    }

    Json::Value m_english;
};

// Choosing a language stores its code without first checking that its texts can be loaded, so the
// effect shows up at the next start.
TEST_F(TrayConfigCatalogueTest, ALanguageWithoutUsableTrayMenuIsStoredAndTheNextStartEnds) {
    // The third language lacks its tray menu, or has an empty one.
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "no traymenu" : "empty traymenu");
        Json::Value broken = m_english;
        if (missing) {
            broken.removeMember("traymenu");
        } else {
            broken["traymenu"] = Json::Value(Json::arrayValue);
        }
        Json::Value catalogue;
        // Appending to a null value turns it into an array.
        catalogue["lans"].append("eng");
        catalogue["lans"].append("xxx");
        catalogue["eng"] = m_english;
        // The shipped names belong to other codes, so "eng" gets two new ones that match "eng" and
        // "xxx" by position.
        catalogue["eng"]["showlanguage"] = Json::Value(Json::arrayValue);
        catalogue["eng"]["showlanguage"].append("English");
        catalogue["eng"]["showlanguage"].append("Broken");
        catalogue["xxx"] = broken;
        UseCatalogue(catalogue);
        ASSERT_TRUE(WriteLanType("eng"));
        Start();
        Send(kWmCommand, ID_TRAY_CONFIGURE, 0);
        ASSERT_EQ(List()->RowCount(), 4);
        EXPECT_EQ(List()->TextOf(3), QStringLiteral("Broken"));

        MessageBox::SetAutoAnswer(kMsgBoxFirstButton);
        ClickPin(3);
        // The answer is used up, so the question was asked and Yes was taken.
        EXPECT_EQ(MessageBox::PendingAutoAnswers(), 0);
        EXPECT_EQ(GetLanType(), "xxx");
        EXPECT_EQ(ReadLanType(), "xxx");  // stored although its texts are unusable
        EXPECT_TRUE(g_bLanguageChanged);

        // The next start reports the damaged catalogue and ends without a tray icon.
        m_main.reset();
        MainWindowOptions options;
        options.createDialogs = [] { return CreateProgramDialogs({}); };
        options.trayAvailable = true;
        m_main = std::make_unique<CZentrelOTP64Dlg>(std::move(options));
        // The failing start shows a message box, so its answer has to be waiting before
        // OnInitDialog runs.
        MessageBox::SetAutoAnswer(kMsgBoxFirstButton);
        EXPECT_FALSE(m_main->OnInitDialog());
        ASSERT_TRUE(MessageBox::LastShown().has_value());
        EXPECT_EQ(MessageBox::LastShown()->text, QStringLiteral("Missing language.json file"));
        EXPECT_EQ(m_main->Tray(), nullptr);
        // Both flags are global and would carry over into the second pass.
        g_bMsgBoxShown = false;
        g_bLanguageChanged = false;
    }
}

TEST_F(TrayConfigCatalogueTest, NoLanguagesListedShowsOnlyTheCaptionRow) {
    // "missing" matches neither branch below, so that catalogue has no "lans" member at all.
    for (const char* lans : {"empty", "missing", "not a list"}) {
        SCOPED_TRACE(lans);
        Json::Value catalogue;
        if (std::string(lans) == "empty") {
            catalogue["lans"] = Json::Value(Json::arrayValue);
        } else if (std::string(lans) == "not a list") {
            // A plain string holding a valid code is still not a list and must not be read as a
            // single entry.
            catalogue["lans"] = "eng";
        }
        catalogue["eng"] = m_english;
        catalogue["chs"] = m_english;
        UseCatalogue(catalogue);
        // "eng" can still be started with, because a language loads even when the list does not
        // name it.
        ASSERT_TRUE(WriteLanType("eng"));
        Start();
        Send(kWmCommand, ID_TRAY_CONFIGURE, 0);
        ASSERT_TRUE(Config()->isVisible());
        ASSERT_EQ(List()->RowCount(), 1);
        EXPECT_EQ(List()->KindOf(0), PinListBox::RowKind::Caption);
        EXPECT_EQ(List()->TextOf(0), Text("eng", "cfg_lanChoise"));
        // Nothing there to choose from the keyboard either.
        MessageBox::SetAutoAnswer(kMsgBoxFirstButton);
        QTest::keyClick(List(), Qt::Key_Down);
        QTest::keyClick(List(), Qt::Key_Return);
        // The answer is still queued, so Enter found no row to choose and asked nothing.
        EXPECT_EQ(MessageBox::PendingAutoAnswers(), 1);
        // Drops the unused answer, or the next pass would count two instead of one.
        MessageBox::ClearAutoAnswers();
        Config()->close();
    }
}

}  // namespace
}  // namespace zotp
