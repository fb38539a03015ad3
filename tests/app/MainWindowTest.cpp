#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "ShellTestDialogs.h"
#include "app/CZentrelOTP64App.h"
#include "i18n/Language.h"
#include "platform/MessageBox.h"
#include "platform/MessageLoop.h"
#include "shell/ShellGlobals.h"
#include "trace/TraceLog.h"

namespace zotp::test {
namespace {

using Visible = std::vector<int>;

class MainWindowTest : public ::testing::Test {
protected:
    // The first show of the run (registration: no config.json), then the wanted dialog.
    void StartAndShow(int index) {
        ASSERT_TRUE(shell.Start());
        shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
        ASSERT_EQ(shell.VisibleDialogs(), Visible{DLG_REG});
        g_iNextDlg = index;
        shell.Send(WM_MAIN_MESSAGE, 1, iMESSAGE_SHOW_NEXTDLG);
        ASSERT_EQ(shell.VisibleDialogs(), Visible{index});
    }

    ShellFixture shell;
};

TEST_F(MainWindowTest, StartsIntoTheTrayWithNoDialogVisible) {
    ASSERT_TRUE(shell.Start());
    EXPECT_TRUE(shell.VisibleDialogs().empty());
    EXPECT_EQ(g_hMainWnd, shell.Main().Handle());
    ASSERT_NE(shell.Main().Tray(), nullptr);
    EXPECT_TRUE(shell.Main().FirstShowPending());
    EXPECT_TRUE(std::filesystem::is_directory(shell.DataFolder()));
}

TEST_F(MainWindowTest, FirstShowChoosesRegistrationOrUnlockByConfigFile) {
    ASSERT_TRUE(shell.Start());
    shell.Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_REG});
    EXPECT_EQ(g_iCurDlg, DLG_REG);
    EXPECT_EQ(shell.Dialog(DLG_REG)->clears, 1);
    // A captcha fetched while the program waited in the tray may have expired.
    EXPECT_EQ(shell.Dialog(DLG_REG)->captchaStarts, 1);

    // Later shows reopen the current dialog even once config.json exists, each with a
    // fresh captcha.
    shell.Dialog(DLG_REG)->hide();
    shell.WriteConfigFile();
    shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_REG});
    EXPECT_EQ(shell.Dialog(DLG_REG)->captchaStarts, 2);
}

TEST_F(MainWindowTest, FirstShowWithConfigFileOpensTheUnlockDialog) {
    shell.WriteConfigFile();
    ASSERT_TRUE(shell.Start());
    shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_LOGIN});
    EXPECT_EQ(g_iCurDlg, DLG_LOGIN);
    EXPECT_FALSE(shell.Main().FirstShowPending());
}

TEST(MainWindowWithoutRegistration, FirstShowOfAMissingDialogShowsNothing) {
    DialogChoice choice;
    choice.present[DLG_REG] = false;
    ShellFixture shell(choice);
    std::vector<std::u16string> traces;
    SetTraceSink([&traces](const std::u16string& text) { traces.push_back(text); });
    ASSERT_TRUE(shell.Start());
    shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
    SetTraceSink(nullptr);
    EXPECT_TRUE(shell.VisibleDialogs().empty());
    EXPECT_EQ(g_iCurDlg, DLG_NONE);
    EXPECT_NE(std::find_if(traces.begin(), traces.end(),
                           [](const std::u16string& t) { return t.find(u"not part") != t.npos; }),
              traces.end());
}

TEST_F(MainWindowTest, NextDialogCodeHidesTheCurrentAndShowsTheNext) {
    StartAndShow(DLG_LOGIN);
    RecordingDialog* main = shell.Dialog(DLG_OTPMAIN);

    // Index 0 changes nothing.
    g_iNextDlg = DLG_NONE;
    shell.Send(WM_MAIN_MESSAGE, 1, iMESSAGE_SHOW_NEXTDLG);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_LOGIN});
    EXPECT_EQ(g_iCurDlg, DLG_LOGIN);

    // A correct PIN: the main tabbed window, its page started, then the device check.
    RequestNextDialog(DLG_OTPMAIN, iMESSAGE_CHECK_DEVICE);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_OTPMAIN});
    EXPECT_EQ(g_iCurDlg, DLG_OTPMAIN);
    EXPECT_EQ(main->pageStarts, 1);
    ASSERT_EQ(main->messages.size(), 1u);
    EXPECT_EQ(main->messages[0], std::make_pair(WM_DEVICE_CHECK, intptr_t{iMESSAGE_CHECK_DEVICE}));

    // wParam 1: no device check. Leaving the main window stops its page.
    RequestNextDialog(DLG_LOGIN);
    EXPECT_EQ(main->pageStops, 1);
    RequestNextDialog(DLG_OTPMAIN);
    EXPECT_EQ(main->messages.size(), 1u);
}

TEST_F(MainWindowTest, NextDialogEqualToTheCurrentIsShownAgainWithoutHiding) {
    StartAndShow(DLG_SETPIN);
    RecordingDialog* setPin = shell.Dialog(DLG_SETPIN);
    const auto* hides = new HideCounter(setPin);
    const int clearsBefore = setPin->clears;
    RequestNextDialog(DLG_SETPIN);
    EXPECT_EQ(hides->count(), 0);
    EXPECT_EQ(setPin->clears, clearsBefore + 1);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_SETPIN});
}

TEST_F(MainWindowTest, RegistrationShownByRequestFetchesACaptchaAndMayAskToUpgrade) {
    StartAndShow(DLG_OTPMAIN);
    RecordingDialog* reg = shell.Dialog(DLG_REG);
    const int fetchesBefore = reg->captchaStarts;
    shell.Send(WM_MAIN_MESSAGE, 0, iMESSAGE_NEED_UPGRADE);
    EXPECT_TRUE(g_bNeedUpgrade);
    RequestNextDialog(DLG_REG);
    EXPECT_EQ(reg->captchaStarts, fetchesBefore + 1);
    ASSERT_EQ(reg->messages.size(), 1u);
    EXPECT_EQ(reg->messages[0],
              std::make_pair(WM_REG_MESSAGE, intptr_t{iMESSAGE_ASK_UPGRADE_LATER}));

    RequestNextDialog(DLG_LOGIN);
    RecordingDialog* login = shell.Dialog(DLG_LOGIN);
    ASSERT_EQ(login->messages.size(), 1u);
    EXPECT_EQ(login->messages[0],
              std::make_pair(WM_LOGIN_MESSAGE, intptr_t{iMESSAGE_NEED_UPGRADE}));
}

TEST_F(MainWindowTest, CloseBoxHidesAndShowBringsTheSameDialogBack) {
    StartAndShow(DLG_MODIFYPIN);
    shell.Dialog(DLG_MODIFYPIN)->close();
    EXPECT_TRUE(shell.VisibleDialogs().empty());
    EXPECT_EQ(g_iCurDlg, DLG_MODIFYPIN);
    shell.Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_MODIFYPIN});
}

TEST_F(MainWindowTest, TrayShowAndConfigureDoNothingWhileAMessageBoxIsOpen) {
    StartAndShow(DLG_LOGIN);
    shell.Dialog(DLG_LOGIN)->hide();
    g_bMsgBoxShown = true;
    shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
    shell.Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);
    shell.Send(kWmCommand, ID_TRAY_CONFIGURE, 0);
    EXPECT_TRUE(shell.VisibleDialogs().empty());
    g_bMsgBoxShown = false;
    shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_LOGIN});
}

TEST_F(MainWindowTest, ConfigureCoversTheCurrentDialogAndClosingBringsItBack) {
    StartAndShow(DLG_LOGIN);
    RecordingDialog* language = shell.Dialog(DLG_TRAYCONFIG);
    for (int i = 0; i < 2; ++i) {
        shell.Send(kWmCommand, ID_TRAY_CONFIGURE, 0);
        EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_TRAYCONFIG});
        EXPECT_EQ(g_iCurDlg, DLG_LOGIN);
    }
    // The second Configure finds the language dialog up and changes nothing.
    EXPECT_EQ(language->focusFirst, 1);

    // While the language dialog is up, a requested change of dialog is dropped.
    RequestNextDialog(DLG_OTPMAIN);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_TRAYCONFIG});
    EXPECT_EQ(g_iCurDlg, DLG_LOGIN);

    shell.Send(WM_MAIN_MESSAGE, 1, iMESSAGE_CONFIG_CLOSED);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_LOGIN});
    EXPECT_EQ(g_iCurDlg, DLG_LOGIN);
}

TEST(MainWindowWithoutLanguageDialog, ConfigureDoesNothing) {
    DialogChoice choice;
    choice.present[DLG_TRAYCONFIG] = false;
    ShellFixture shell(choice);
    ASSERT_TRUE(shell.Start());
    g_iNextDlg = DLG_LOGIN;
    shell.Send(WM_MAIN_MESSAGE, 1, iMESSAGE_SHOW_NEXTDLG);
    shell.Send(kWmCommand, ID_TRAY_CONFIGURE, 0);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_LOGIN});
    EXPECT_EQ(g_iCurDlg, DLG_LOGIN);
}

TEST_F(MainWindowTest, SecondStartForcesTopMostUntilATrayOpen) {
    shell.WriteConfigFile();
    ASSERT_TRUE(shell.Start());
    shell.Send(WM_MAIN_MESSAGE, 0, iMESSAGE_ACTIVATE);
    EXPECT_TRUE(isForce);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_LOGIN});
    EXPECT_TRUE(shell.Dialog(DLG_LOGIN)->IsTopMost());

    // Every dialog placed meanwhile becomes top-most too.
    RequestNextDialog(DLG_MODIFYPIN);
    EXPECT_TRUE(shell.Dialog(DLG_MODIFYPIN)->IsTopMost());

    shell.Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);
    EXPECT_FALSE(isForce);
    shell.Send(WM_MAIN_MESSAGE, 0, iMESSAGE_ACTIVATE);
    EXPECT_TRUE(isForce);
    shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
    EXPECT_FALSE(isForce);
}

TEST_F(MainWindowTest, TrayRightClickAndSingleClick) {
    ASSERT_TRUE(shell.Start());
    shell.Send(WM_TRAY_NOTIFY, kTrayIconId, 513);  // a single left click does nothing
    EXPECT_TRUE(shell.VisibleDialogs().empty());
    const auto items = shell.Main().TrayMenuItems();
    ASSERT_EQ(items.size(), 7u);
    const int ids[] = {ID_TRAY_CONFIGURE, 0, ID_TRAY_UPGRADE, 0, ID_TRAY_SHOW, 0, ID_TRAY_QUIT};
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].separator, ids[i] == 0) << i;
        EXPECT_EQ(items[i].commandId, ids[i]) << i;
        if (ids[i] != 0) {
            EXPECT_FALSE(items[i].text.isEmpty()) << i;
        }
    }
    EXPECT_EQ(items[6].text, QString::fromStdU16String(g_Language.m_strTrayMenu[3]));
}

// The menu's texts by command, in the order shown.
std::vector<std::pair<int, QString>> MenuCommands(QMenu* menu) {
    std::vector<std::pair<int, QString>> commands;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            commands.emplace_back(action->data().toInt(), action->text());
        }
    }
    return commands;
}

TEST_F(MainWindowTest, RightClickOpensTheMenuInTheCurrentLanguageAndRunsItsCommands) {
    ASSERT_TRUE(shell.Start());
    for (const char* code : {"eng", "chs"}) {
        ASSERT_EQ(g_Language.GetShowList(code), 0) << code;
        shell.Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayRightButtonUp);
        QMenu* menu = shell.Main().Tray()->OpenMenu();
        ASSERT_NE(menu, nullptr) << code;
        const auto& texts = g_Language.m_strTrayMenu;
        const std::vector<std::pair<int, QString>> expected = {
            {ID_TRAY_CONFIGURE, QString::fromStdU16String(texts[0])},
            {ID_TRAY_UPGRADE, QString::fromStdU16String(texts[1])},
            {ID_TRAY_SHOW, QString::fromStdU16String(texts[2])},
            {ID_TRAY_QUIT, QString::fromStdU16String(texts[3])}};
        EXPECT_EQ(MenuCommands(menu), expected) << code;
        EXPECT_EQ(menu->actions().size(), 7);
        menu->close();
    }
    // Choosing "Show" from the menu opens the first dialog.
    shell.Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayRightButtonUp);
    QMenu* menu = shell.Main().Tray()->OpenMenu();
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
        if (action->data().toInt() == ID_TRAY_SHOW) {
            action->trigger();
        }
    }
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_REG});
}

TEST_F(MainWindowTest, UpgradeDialogFromTheQuestionAndItsClose) {
    StartAndShow(DLG_LOGIN);
    RecordingDialog* upgrade = shell.Upgrade();
    g_bMsgBoxShown = true;
    shell.Send(WM_MAIN_MESSAGE, 0, iMESSAGE_SHOW_UPGRADE);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{0});
    EXPECT_FALSE(g_bMsgBoxShown);
    EXPECT_EQ(upgrade->reloads, 1);
    ASSERT_EQ(upgrade->messages.size(), 1u);
    EXPECT_EQ(upgrade->messages[0],
              std::make_pair(WM_PROGRESS_MESSAGE, intptr_t{iMESSAGE_SHOW_UPGRADE}));

    // Already visible: nothing happens again.
    shell.Send(WM_MAIN_MESSAGE, 0, iMESSAGE_SHOW_UPGRADE);
    EXPECT_EQ(upgrade->messages.size(), 1u);
    // Configure and Show leave the upgrade dialog in front.
    shell.Send(kWmCommand, ID_TRAY_CONFIGURE, 0);
    shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{0});

    shell.Send(WM_MAIN_MESSAGE, 1, iMESSAGE_UPGRADE_CLOSED);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_LOGIN});
}

TEST_F(MainWindowTest, TrayUpgradeHidesTheOthersAndOffersAKnownVersion) {
    StartAndShow(DLG_OTPMAIN);
    g_bNeedUpgrade = true;
    shell.Send(kWmCommand, ID_TRAY_UPGRADE, 0);
    EXPECT_EQ(shell.VisibleDialogs(), Visible{0});
    EXPECT_EQ(shell.Dialog(DLG_OTPMAIN)->pageStops, 1);
    ASSERT_EQ(shell.Upgrade()->messages.size(), 1u);
    EXPECT_EQ(shell.Upgrade()->messages[0],
              std::make_pair(WM_PROGRESS_MESSAGE, intptr_t{iMESSAGE_NEW_VERSION}));
}

TEST_F(MainWindowTest, ResumeRestartsTheVisibleOtpPageOnly) {
    StartAndShow(DLG_LOGIN);
    RecordingDialog* main = shell.Dialog(DLG_OTPMAIN);
    shell.Send(kWmPowerBroadcast, kPbtApmResumeSuspend, 0);
    EXPECT_EQ(main->pageStarts, 0);
    RequestNextDialog(DLG_OTPMAIN);
    ASSERT_EQ(main->pageStarts, 1);
    shell.Send(kWmPowerBroadcast, 4, 0);  // suspending: nothing
    EXPECT_EQ(main->pageStarts, 1);
    shell.Send(kWmPowerBroadcast, kPbtApmResumeSuspend, 0);
    EXPECT_EQ(main->pageStarts, 2);
}

TEST_F(MainWindowTest, LanguageChangeReloadsTextsAtTheNextShow) {
    StartAndShow(DLG_LOGIN);
    g_bLanguageChanged = true;
    RequestNextDialog(DLG_OTPMAIN);
    EXPECT_FALSE(g_bLanguageChanged);
    for (int i : {DLG_OTPMAIN, DLG_LOGIN, DLG_SETPIN, DLG_MODIFYPIN, DLG_REG}) {
        EXPECT_EQ(shell.Dialog(i)->reloads, 1) << i;
    }
    EXPECT_EQ(shell.Dialog(DLG_TRAYCONFIG)->reloads, 0);
    EXPECT_EQ(shell.Upgrade()->reloads, 1);
}

TEST_F(MainWindowTest, CaptionColourFollowsActivationWhileADialogIsVisible) {
    ASSERT_TRUE(shell.Start());
    shell.Main().OnActivateApp(false);  // nothing visible: unchanged
    EXPECT_EQ(g_clrTitleText, kTitleActive);

    g_iNextDlg = DLG_LOGIN;
    shell.Send(WM_MAIN_MESSAGE, 1, iMESSAGE_SHOW_NEXTDLG);
    shell.Main().OnActivateApp(false);
    EXPECT_EQ(g_clrTitleText, kTitleInactive);
    EXPECT_EQ(DialogBase::CaptionColor(), QColor(112, 128, 144));
    shell.Main().OnActivateApp(true);
    EXPECT_EQ(g_clrTitleText, kTitleActive);
    EXPECT_EQ(DialogBase::CaptionColor(), QColor(255, 255, 255));

    // Opening from the tray makes the caption white again.
    shell.Main().OnActivateApp(false);
    shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
    EXPECT_EQ(g_clrTitleText, kTitleActive);
}

TEST_F(MainWindowTest, QuitEndsTheLoopAndHidesTheTrayIcon) {
    StartAndShow(DLG_LOGIN);
    shell.Send(kWmCommand, ID_TRAY_QUIT, 0);
    EXPECT_EQ(MessageLoop::Run(), 0);
    EXPECT_FALSE(shell.Main().Tray()->IsVisible());
}

TEST(MainWindowStart, MissingCatalogueShowsThePlainBoxAndEndsWithoutTray) {
    ShellFixture shell;
    SetCataloguePathForTesting(shell.home.path() / "no-such" / "language.json");
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    const bool started = shell.Start();
    SetCataloguePathForTesting(std::nullopt);
    EXPECT_FALSE(started);
    const auto shown = MessageBox::LastShown();
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->text, QStringLiteral("Missing language.json file"));
    EXPECT_EQ(shown->caption, QStringLiteral("Tips"));
    EXPECT_EQ(shown->firstButton, QStringLiteral("OK"));
    EXPECT_TRUE(shown->secondButton.isEmpty());
    EXPECT_EQ(shown->icon, MessageBox::Icon::Stop);
    EXPECT_EQ(shell.Main().Tray(), nullptr);
    EXPECT_TRUE(shell.VisibleDialogs().empty());
    EXPECT_FALSE(g_hMainWnd);
}

TEST(MainWindowStart, WithoutANotificationAreaTheFirstDialogShowsAtStart) {
    ShellFixture shell;
    shell.WriteConfigFile();
    ASSERT_TRUE(shell.StartWith(false));
    EXPECT_EQ(shell.VisibleDialogs(), Visible{DLG_LOGIN});
}

}  // namespace
}  // namespace zotp::test

namespace zotp::test {
namespace {

TEST(SecondStartTest, ASecondStartActivatesTheFirstAndEnds) {
    ShellFixture env;  // private folders; its own main window is not started
    env.WriteConfigFile();
    TempDir runtime;
    RecordingDialog* login = nullptr;
    AppOptions options;
    options.runtimeDir = QString::fromStdString(runtime.path().string());
    options.mainWindow.trayAvailable = true;
    options.mainWindow.createDialogs = [&login] {
        ShellDialogSet set;
        auto dialog = std::make_unique<RecordingDialog>(DLG_LOGIN);
        login = dialog.get();
        set[DLG_LOGIN].window = std::move(dialog);
        return set;
    };
    CZentrelOTP64App first(options);
    ASSERT_TRUE(first.InitInstance());
    ASSERT_FALSE(first.IsSecondStart());
    ASSERT_NE(login, nullptr);
    EXPECT_FALSE(login->isVisible());

    AppOptions secondOptions = options;
    secondOptions.mainWindow.createDialogs = [] {
        ADD_FAILURE() << "a second start creates no dialogs";
        return ShellDialogSet{};
    };
    CZentrelOTP64App second(secondOptions);
    EXPECT_TRUE(second.InitInstance());
    EXPECT_TRUE(second.IsSecondStart());
    EXPECT_EQ(second.MainWindow(), nullptr);

    // The first run comes forward with its first dialog, top-most.
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), 10000);
    EXPECT_TRUE(isForce);
    EXPECT_TRUE(login->IsTopMost());
    EXPECT_EQ(g_iCurDlg, DLG_LOGIN);
}

// A first run with recording unlock, language and upgrade dialogs, in private folders.
class CommandWordTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.WriteConfigFile();
        options.runtimeDir = QString::fromStdString(runtime.path().string());
        options.mainWindow.trayAvailable = true;
        options.mainWindow.createDialogs = [this] {
            ShellDialogSet set;
            auto make = [](int index, ShellDialog& record, RecordingDialog*& keep) {
                auto dialog = std::make_unique<RecordingDialog>(index);
                keep = dialog.get();
                record.window = std::move(dialog);
            };
            make(DLG_LOGIN, set[DLG_LOGIN], login);
            make(DLG_TRAYCONFIG, set[DLG_TRAYCONFIG], language);
            make(0, set.upgrade.dialog, upgrade);
            return set;
        };
    }

    // A second start of the program with `command`, as `zentrel-otp --<word>` makes it.
    void SecondStart(SingleInstance::Command command) {
        AppOptions second;
        second.runtimeDir = options.runtimeDir;
        second.startCommand = command;
        second.mainWindow.createDialogs = [] {
            ADD_FAILURE() << "a second start creates no dialogs";
            return ShellDialogSet{};
        };
        CZentrelOTP64App app(second);
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(app.IsSecondStart());
    }

    ShellFixture env;
    TempDir runtime;
    AppOptions options;
    RecordingDialog* login = nullptr;
    RecordingDialog* language = nullptr;
    RecordingDialog* upgrade = nullptr;
};

TEST_F(CommandWordTest, EachOptionOfASecondStartRunsItsTrayCommandInTheFirst) {
    CZentrelOTP64App first(options);
    ASSERT_TRUE(first.InitInstance());
    ASSERT_NE(login, nullptr);
    ASSERT_FALSE(login->isVisible());

    SecondStart(SingleInstance::Command::Show);
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), 10000);
    EXPECT_FALSE(isForce);  // the tray's Show, not the activation of a plain second start

    SecondStart(SingleInstance::Command::Configure);
    QTRY_VERIFY_WITH_TIMEOUT(language->isVisible(), 10000);
    EXPECT_FALSE(login->isVisible());
    EXPECT_EQ(g_iCurDlg, DLG_LOGIN);  // closing the language dialog brings the unlock back
    SendMessage(g_hMainWnd, WM_MAIN_MESSAGE, 0, iMESSAGE_CONFIG_CLOSED);
    EXPECT_TRUE(login->isVisible());

    g_bNeedUpgrade = true;
    SecondStart(SingleInstance::Command::Upgrade);
    QTRY_VERIFY_WITH_TIMEOUT(upgrade->isVisible(), 10000);
    EXPECT_FALSE(login->isVisible());
    ASSERT_EQ(upgrade->messages.size(), 1u);
    EXPECT_EQ(upgrade->messages[0],
              std::make_pair(WM_PROGRESS_MESSAGE, intptr_t{iMESSAGE_NEW_VERSION}));
    SendMessage(g_hMainWnd, WM_MAIN_MESSAGE, 1, iMESSAGE_UPGRADE_CLOSED);
    ASSERT_TRUE(login->isVisible());

    SecondStart(SingleInstance::Command::Quit);
    QTRY_VERIFY_WITH_TIMEOUT(MessageLoop::IsQuitting(), 10000);
    EXPECT_FALSE(first.MainWindow()->Tray()->IsVisible());
}

TEST_F(CommandWordTest, WordsOutsideTheFixedSetChangeNothing) {
    CZentrelOTP64App first(options);
    ASSERT_TRUE(first.InitInstance());
    const QByteArray path = first.Instance()->SocketPath().toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Near misses of every word, a tray command id and a shell line, then one real word: once
    // that word has acted, everything before it on the stream has been read.
    const std::string bytes =
        "Configure\nupgrade \n--quit\nquit;show\n32773\nrm -rf ~\nconfigure\r\nshow\n";
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    QTRY_VERIFY_WITH_TIMEOUT(login->isVisible(), 10000);
    ::close(fd);
    QCoreApplication::processEvents();
    EXPECT_FALSE(language->isVisible());
    EXPECT_FALSE(upgrade->isVisible());
    EXPECT_FALSE(MessageLoop::IsQuitting());
    EXPECT_TRUE(first.MainWindow()->Tray()->IsVisible());
}

TEST_F(CommandWordTest, AFirstStartCarriesOutItsCommandOnceUp) {
    options.startCommand = SingleInstance::Command::Configure;
    CZentrelOTP64App first(options);
    ASSERT_TRUE(first.InitInstance());
    QTRY_VERIFY_WITH_TIMEOUT(language->isVisible(), 10000);
    EXPECT_FALSE(login->isVisible());
}

TEST_F(CommandWordTest, AFirstStartAskedToQuitEndsAtOnceAndLeavesTheLockFree) {
    options.startCommand = SingleInstance::Command::Quit;
    options.mainWindow.createDialogs = [] {
        ADD_FAILURE() << "a start asked to quit creates no dialogs";
        return ShellDialogSet{};
    };
    CZentrelOTP64App first(options);
    EXPECT_EQ(first.Run(), 0);  // no loop to end: it returns at once
    EXPECT_TRUE(first.EndedAtStart());
    EXPECT_FALSE(first.IsSecondStart());
    EXPECT_EQ(first.MainWindow(), nullptr);
    SingleInstance next(QStringLiteral("ZentrelOTP64"), options.runtimeDir);
    EXPECT_EQ(next.Acquire(), SingleInstance::Role::Primary);
}

TEST(SecondStartTest, AFolderTakenByOthersEndsTheStartWithAMessage) {
    ShellFixture env;
    env.WriteConfigFile();
    TempDir runtime;
    const std::filesystem::path open = runtime.path() / "open";
    std::filesystem::create_directory(open);
    ::chmod(open.c_str(), 0777);  // anyone could have bound the socket here
    AppOptions options;
    options.runtimeDir = QString::fromStdString(open.string());
    options.mainWindow.createDialogs = [] {
        ADD_FAILURE() << "a refused start creates no dialogs";
        return ShellDialogSet{};
    };
    MessageBox::ClearAutoAnswers();
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    CZentrelOTP64App app(options);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.MainWindow(), nullptr);
    EXPECT_EQ(MessageBox::PendingAutoAnswers(), 0);
    const auto shown = MessageBox::LastShown();
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->text.contains(QString::fromStdString(open.string())))
        << shown->text.toStdString();
    EXPECT_FALSE(std::filesystem::exists(open / "ZentrelOTP64.sock"));
}

}  // namespace
}  // namespace zotp::test
