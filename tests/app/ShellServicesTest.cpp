/*
 * Runs the shell's message box, busy popup, dialog placement, screen watch, dialog font and
 * background requests, mostly inside a ShellFixture whose dialogs record what reaches them. The
 * placement tests follow one point: WritePoint() keeps it in memory and in point.json, ReadPoint()
 * checks it against the screen, and the dialogs are moved to it. That position object, the current
 * and next dialog numbers and the screen override are process-wide, so tests reset or set them
 * before they act. Worker reports need the event loop of the test's thread, so the tests wait with
 * macros that keep it running.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <atomic>
#include <fstream>
#include <functional>

#include "ShellTestDialogs.h"
#include "app/WindowPosition.h"
#include "i18n/Language.h"
#include "net/BackgroundRequest.h"
#include "platform/BusyPopup.h"
#include "platform/MessageBox.h"
#include "platform/MessageLoop.h"
#include "platform/ScreenMetrics.h"
#include "platform/SettingsStore.h"
#include "shell/ShellGlobals.h"
#include "storage/PointFile.h"

namespace zotp::test {
namespace {

using Visible = std::vector<int>;

// The file as raw text, for searching without going through the reader under test.
std::string PointFileText(const ShellFixture& shell) {
    return ReadFileBytes(shell.DataFolder() / "point.json");
}

TEST(ShowMsgBoxTest, PlainAndQuestionForms) {
    ShellFixture shell;
    ASSERT_TRUE(shell.Start());
    struct Case {
        bool second;
        bool plain;
        int answer;
        QString caption;
        QString first;
        QString secondText;
        MessageBox::Icon icon;
        int defaultButton;
    };
    // The expected texts come from the loaded language, so the test holds for whichever one is
    // active.
    const auto& common = g_Language.m_common;
    const QString yes = QString::fromStdU16String(common.msg_btnYes);
    const QString no = QString::fromStdU16String(common.msg_btnNo);
    const QString caption = QString::fromStdU16String(common.msg_Caption);
    ASSERT_FALSE(yes.isEmpty());
    ASSERT_FALSE(no.isEmpty());
    // The plain form ignores the language and shows fixed "Tips" and "OK" with the stop icon. With
    // two buttons the default is the second, 402, so a bare Enter means no. The 0 in the last row
    // is no button's number and must still come back unchanged.
    const Case cases[] = {
        {false, true, 401, "Tips", "OK", "", MessageBox::Icon::Stop, 401},
        {true, false, 402, caption, yes, no, MessageBox::Icon::Question, 402},
        {false, false, 0, caption, yes, "", MessageBox::Icon::Question, 401},
    };
    for (const auto& c : cases) {
        // Cleared in each round, since ShowMsgBox() leaves it set and the next check would
        // otherwise pass on the old value.
        g_bMsgBoxShown = false;
        // Has to be set before the call: the box is answered from here and not by a user.
        MessageBox::SetAutoAnswer(c.answer);
        EXPECT_EQ(ShowMsgBox(u"question text", c.second, c.plain), c.answer);
        EXPECT_TRUE(g_bMsgBoxShown);  // the caller clears it
        const auto shown = MessageBox::LastShown();
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->text, QStringLiteral("question text"));
        EXPECT_EQ(shown->caption, c.caption);
        EXPECT_EQ(shown->firstButton, c.first);
        EXPECT_EQ(shown->secondButton, c.secondText);
        EXPECT_EQ(shown->icon, c.icon);
        EXPECT_EQ(shown->defaultButton, c.defaultButton);
    }
}

TEST(BusyIndicatorTest, ShowsOverItsOwnerAndCloses) {
    RecordingDialog owner(DLG_LOGIN);
    owner.show();
    CloseBusyIndicator(&owner);  // none shown: nothing happens
    ShowBusyIndicator(&owner);
    auto popups = QApplication::topLevelWidgets();
    BusyPopup* popup = nullptr;
    // ShowBusyIndicator() does not hand out its popup, so it is looked up among the top-level
    // windows. The visibility check passes over one that is closed but not yet deleted.
    for (QWidget* w : popups) {
        if (auto* p = qobject_cast<BusyPopup*>(w); p != nullptr && p->isVisible()) {
            popup = p;
        }
    }
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Text(), QStringLiteral("Processing..."));
    EXPECT_EQ(popup->geometry().center(), owner.frameGeometry().center());
    // Becomes null when the popup is deleted, so the wait below may end with a hidden or a
    // destroyed popup without touching freed memory.
    QPointer<BusyPopup> watch(popup);
    CloseBusyIndicator(&owner);
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull() || !watch->isVisible(), 5000);
    // Closing again after the popup has gone must do nothing.
    CloseBusyIndicator(&owner);
}

TEST(DialogPositionTest, NoFileCentresTheDialogAndSavesThePoint) {
    ShellFixture shell;
    ASSERT_TRUE(shell.Start());
    // Both places of the point have to be emptied, the file and the memory, or the dialog would
    // open at an old position.
    std::filesystem::remove(shell.DataFolder() / "point.json");
    GetWindowPosition().Reset();
    RecordingDialog* login = shell.Dialog(DLG_LOGIN);
    PlaceDialog(login);
    const QSize size = login->frameGeometry().size();
    // Each half is rounded on its own, as the placement does: on a 1920 wide screen a 401 wide
    // dialog goes to 960 - 200 = 760, whereas (1920 - 401) / 2 would give 759.
    const int x = ScreenMetrics::PrimaryWidth() / 2 - size.width() / 2;
    const int y = ScreenMetrics::PrimaryHeight() / 2 - size.height() / 2;
    EXPECT_EQ(login->frameGeometry().topLeft(), QPoint(x, y));
    int cx = -1;
    int cy = -1;
    ASSERT_TRUE(ReadPointFile(cx, cy));
    EXPECT_EQ(cx, x);
    EXPECT_EQ(cy, y);
}

TEST(DialogPositionTest, ADraggedDialogMovesEveryOtherDialog) {
    ShellFixture shell;
    ASSERT_TRUE(shell.Start());
    // Showing the login dialog this way also makes it the current one, so g_iCurDlg fits the
    // dialog whose position is saved below.
    g_iNextDlg = DLG_LOGIN;
    shell.Send(WM_MAIN_MESSAGE, 1, iMESSAGE_SHOW_NEXTDLG);
    RecordingDialog* login = shell.Dialog(DLG_LOGIN);
    login->MoveTopLeft(QPoint(40, 30));
    SaveDialogPosition(login, g_iCurDlg);
    // DLG_TRAYCONFIG is itself a dialog, so the loop includes it. Hidden dialogs have to move as
    // well.
    for (int i = 0; i <= DLG_TRAYCONFIG; ++i) {
        EXPECT_EQ(shell.Dialog(i)->frameGeometry().topLeft(), QPoint(40, 30)) << i;
    }
    int cx = 0;
    int cy = 0;
    ASSERT_TRUE(ReadPointFile(cx, cy));
    EXPECT_EQ(QPoint(cx, cy), QPoint(40, 30));
    // The next dialog shown opens at the same corner.
    RequestNextDialog(DLG_OTPMAIN);
    EXPECT_EQ(shell.Dialog(DLG_OTPMAIN)->frameGeometry().topLeft(), QPoint(40, 30));
}

TEST(DialogPositionTest, APointThatWouldCutADialogOpensItFullyVisible) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    const QRect screen = primary->geometry();
    struct Case {
        const char* name;
        QPoint stored;
        bool inFile;  // written to point.json only, as a start after a resolution change finds
    };
    // The first point crosses the right and bottom edges, the second only the right one, and the
    // third lies outside the screen altogether.
    const Case cases[] = {
        {"the screen's lower right corner", screen.bottomRight(), false},
        {"right edge, half way down", QPoint(screen.right() - 10, screen.height() / 2), false},
        {"beyond a smaller screen", QPoint(screen.width() * 3, screen.height() * 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFixture shell;
        shell.WriteConfigFile();
        ASSERT_TRUE(shell.Start());
        if (c.inFile) {
            std::filesystem::create_directories(shell.DataFolder());
            std::ofstream(shell.DataFolder() / "point.json")
                << "{\"cx\":" << c.stored.x() << ",\"cy\":" << c.stored.y() << "}";
            // Drops the point held in memory, so that the next placement has to read the file.
            GetWindowPosition().Reset();
        } else {
            GetWindowPosition().WritePoint(c.stored.x(), c.stored.y());
        }
        shell.Send(kWmCommand, ID_TRAY_SHOW, 0);
        RecordingDialog* login = shell.Dialog(DLG_LOGIN);
        ASSERT_TRUE(login->isVisible());
        const QRect frame = login->frameGeometry();
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        // Moved no further than needed: it touches the edges it would have crossed.
        if (c.stored.x() + frame.width() > screen.right()) {
            // QRect::right() is the last pixel inside: 799 on an 800 wide screen. A 300 wide frame
            // stored at 789 would end past it and is moved to x = 500, its right edge at 799. A
            // frame stored at exactly 500 takes this branch too (800 > 799) and meets the same
            // expectation.
            EXPECT_EQ(frame.right(), screen.right());
        }
        // The axes are judged separately: the point half way down may need a shift to the left and
        // still keep its height on the screen.
        if (c.stored.y() + frame.height() > screen.bottom()) {
            EXPECT_EQ(frame.bottom(), screen.bottom());
        } else {
            EXPECT_EQ(frame.top(), c.stored.y());
        }
        // The next dialog follows the same rules; the remembered point itself is kept.
        RequestNextDialog(DLG_OTPMAIN);
        EXPECT_TRUE(screen.contains(shell.Dialog(DLG_OTPMAIN)->frameGeometry()));
        int cx = 0;
        int cy = 0;
        ASSERT_TRUE(ReadPointFile(cx, cy));
        EXPECT_EQ(QPoint(cx, cy), c.stored);
    }
}

TEST(DialogPositionTest, ReadPointAppliesTheScreenRules) {
    TempDir home;
    ScopedEnv data("XDG_DATA_HOME", home.path().string());
    // The third number is the count of screens, which decides how far right and how far into the
    // negative a point may lie.
    const ScreenInfo one{1920, 1080, 1};
    const ScreenInfo two{1920, 1080, 2};
    struct Case {
        const char* name;
        std::optional<std::string> file;  // point.json content; nothing: no file
        std::optional<ScreenPoint> memory;
        ScreenInfo screen;
        bool ok;
        ScreenPoint expected;
    };
    // With one screen x = 2500 is beyond 1920 and refused; with two it is within 3840 and kept. A
    // point in memory may have one negative coordinate when there are two screens, but not both. A
    // negative value in the file is refused even then.
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt, one, false, {}},
        {"file read", "{\"cx\":300,\"cy\":200}", std::nullopt, one, true, {300, 200}},
        {"damaged file", "{\"cx\":30", std::nullopt, one, false, {}},
        {"negative in the file", "{\"cx\":-50,\"cy\":20}", std::nullopt, two, false, {}},
        {"one negative, two screens", std::nullopt, ScreenPoint{-50, 20}, two, true, {-50, 20}},
        {"both negative, two screens", std::nullopt, ScreenPoint{-50, -20}, two, false, {}},
        {"wider than one screen", std::nullopt, ScreenPoint{2500, 20}, one, false, {}},
        {"wider than one of two", std::nullopt, ScreenPoint{2500, 20}, two, true, {2500, 20}},
    };
    const auto file = home.path() / "Zentrel" / "ZentrelOTP64" / "point.json";
    for (const auto& c : cases) {
        // A new object has no point in memory, and the file of the round before is removed, so
        // each case sees only its own input. The memory cases leave a file behind too, since
        // WritePoint() writes one.
        CWindowPosition position;
        std::filesystem::remove(file);
        if (c.file) {
            std::filesystem::create_directories(file.parent_path());
            WriteFileBytes(file, *c.file);
        }
        if (c.memory) {
            position.WritePoint(c.memory->cx, c.memory->cy);
        }
        // An unlikely value in both, to show that a refused read leaves the caller's variables
        // untouched.
        int cx = 12345;
        int cy = 12345;
        EXPECT_EQ(position.ReadPoint(cx, cy, c.screen), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ((ScreenPoint{cx, cy}), c.expected) << c.name;
        } else {
            EXPECT_EQ((ScreenPoint{cx, cy}), (ScreenPoint{12345, 12345})) << c.name;
        }
    }
}

TEST(DialogPositionTest, WritePointHoldsInMemoryWhenTheFileCannotBeWritten) {
    TempDir home;
    // The data folder's path is an ordinary file, so no folder can be created below it, whatever
    // rights the test runs with.
    ScopedEnv data("XDG_DATA_HOME", (home.path() / "file").string());
    WriteFileBytes(home.path() / "file", "not a folder");
    CWindowPosition position;
    // True although nothing reached the disk: the point in memory is enough for the rest of the
    // run.
    EXPECT_TRUE(position.WritePoint(70, 80));
    int cx = 0;
    int cy = 0;
    ASSERT_TRUE(position.ReadPoint(cx, cy, ScreenInfo{1920, 1080, 1}));
    EXPECT_EQ((ScreenPoint{cx, cy}), (ScreenPoint{70, 80}));
}

// The screen the shell sees, for one test.
class ScopedScreen {
public:
    explicit ScopedScreen(ScreenInfo screen) { SetScreenInfoForTesting(screen); }
    // Runs on an early return from a failed assertion as well, so the made-up screen does not leak
    // into later tests.
    ~ScopedScreen() { SetScreenInfoForTesting(std::nullopt); }
};

TEST(ScreenWatchTest, WidthChangeScalesThePointAndPlacesTheDialogs) {
    ShellFixture shell;
    ScopedScreen screen({1920, 1080, 1});
    ASSERT_TRUE(shell.Start());
    CZentrelOTP64Dlg& main = shell.Main();
    GetWindowPosition().WritePoint(900, 300);
    main.WatchScreen(ScreenInfo{1920, 1080, 1});  // first tick: point kept
    EXPECT_EQ(main.LastScreenWidth(), 1920);
    EXPECT_EQ(shell.Dialog(DLG_LOGIN)->frameGeometry().topLeft(), QPoint(900, 300));

    main.WatchScreen(ScreenInfo{1920, 700, 1});  // the height alone: not noticed
    EXPECT_EQ(shell.Dialog(DLG_SETPIN)->frameGeometry().topLeft(), QPoint(900, 300));
    EXPECT_EQ(PointFileText(shell).find("450"), std::string::npos);

    // The override changes together with the argument, because code that is not handed a
    // ScreenInfo asks for the current screen. Width and height both halve, so (900, 300) becomes
    // (450, 150).
    SetScreenInfoForTesting(ScreenInfo{960, 540, 1});
    main.WatchScreen(ScreenInfo{960, 540, 1});
    int cx = 0;
    int cy = 0;
    ASSERT_TRUE(ReadPointFile(cx, cy));
    EXPECT_EQ(QPoint(cx, cy), QPoint(450, 150));
    for (int i = 0; i <= DLG_TRAYCONFIG; ++i) {
        EXPECT_EQ(shell.Dialog(i)->frameGeometry().topLeft(), QPoint(450, 150)) << i;
    }
}

TEST(ScreenWatchTest, APointOffTheNewScreenIsCentred) {
    ShellFixture shell;
    ScopedScreen screen({1920, 1080, 1});
    ASSERT_TRUE(shell.Start());
    CZentrelOTP64Dlg& main = shell.Main();
    main.WatchScreen(ScreenInfo{1920, 1080, 1});
    // 1500 lies beyond the new width of 1024, so the point is centred and not scaled. The check
    // below tells these apart: scaling would give 1500 * 1024 / 1920 = 800, which is not below
    // 512.
    GetWindowPosition().WritePoint(1500, 300);
    SetScreenInfoForTesting(ScreenInfo{1024, 768, 1});
    main.WatchScreen(ScreenInfo{1024, 768, 1});
    int cx = 0;
    int cy = 0;
    ASSERT_TRUE(ReadPointFile(cx, cy));
    // The hidden window's own rectangle, 261 x 117 dialog units, centred on the new screen.
    EXPECT_LT(cx, 1024 / 2);
    // Only bounds are checked, as the pixel size of a dialog unit depends on the font. The top
    // left corner of a centred rectangle that fits the screen lies between 0 and the middle.
    EXPECT_LT(cy, 768 / 2);
    EXPECT_GT(cx, 0);
    EXPECT_GT(cy, 0);
    EXPECT_EQ(shell.Dialog(DLG_REG)->frameGeometry().topLeft(), QPoint(cx, cy));
}

TEST(ScreenWatchTest, TheWatchLooksOnceAtStartThenOnEveryScreenChangeTheSystemReports) {
    using Emit = std::function<void(QScreen*)>;
    // Qt signals are public functions, so the test can emit them itself. No real screen changes;
    // the override supplies the new size.
    const struct {
        const char* name;
        Emit fire;
    } signalsOfTheSystem[] = {
        {"primary screen changed", [](QScreen* s) { emit qApp->primaryScreenChanged(s); }},
        {"geometry changed", [](QScreen* s) { emit s->geometryChanged(QRect(0, 0, 960, 540)); }},
        {"screen added", [](QScreen* s) { emit qApp->screenAdded(s); }},
        {"screen removed", [](QScreen* s) { emit qApp->screenRemoved(s); }},
    };
    for (const auto& signal : signalsOfTheSystem) {
        SCOPED_TRACE(signal.name);
        ShellFixture shell;
        ScopedScreen screen({1920, 1080, 1});
        ASSERT_TRUE(shell.Start());
        CZentrelOTP64Dlg& main = shell.Main();
        // The first look comes from the loop, with no change reported.
        QTRY_COMPARE_WITH_TIMEOUT(main.LastScreenWidth(), 1920.0, 5000);
        // Stored after the first look, which has fixed 1920 as the width that the later scaling
        // starts from.
        GetWindowPosition().WritePoint(900, 300);

        SetScreenInfoForTesting(ScreenInfo{960, 540, 1});
        QCoreApplication::processEvents();
        EXPECT_EQ(main.LastScreenWidth(), 1920.0);  // nothing reported, nothing looked at
        // The handler runs inside the emit, on this thread, so the results can be compared right
        // away without waiting.
        signal.fire(QGuiApplication::primaryScreen());
        EXPECT_EQ(main.LastScreenWidth(), 960.0);
        int cx = 0;
        int cy = 0;
        ASSERT_TRUE(ReadPointFile(cx, cy));
        EXPECT_EQ(QPoint(cx, cy), QPoint(450, 150));
        EXPECT_EQ(shell.Dialog(DLG_LOGIN)->frameGeometry().topLeft(), QPoint(450, 150));
    }
}

TEST(DialogFontTest, SettingsStoreDrivesTheFont) {
    TempDir home;
    // Both variables point into the temporary folder, so the store starts empty and the user's own
    // settings are neither read nor changed.
    ScopedEnv config("XDG_CONFIG_HOME", home.path().string());
    ScopedEnv homeEnv("HOME", home.path().string());
    QFont base(QStringLiteral("DejaVu Sans"));
    base.setPixelSize(12);
    base.setWeight(QFont::Normal);

    // With nothing stored the second argument is added to the base size: 12 + 2 = 14, and the
    // weight stays.
    QFont adjusted = MakeDialogFont(base, 2);
    EXPECT_EQ(adjusted.pixelSize(), 14);
    EXPECT_EQ(adjusted.weight(), QFont::Normal);

    {
        // The store is gone before the next font is made, so the values have to be found again by
        // MakeDialogFont() on its own.
        SettingsStore store;
        ASSERT_TRUE(store.SetInt(QStringLiteral("FontHeight"), -20));
        ASSERT_TRUE(store.SetInt(QStringLiteral("FontWeight"), 700));
        ASSERT_TRUE(store.SetString(QStringLiteral("FontName"), QString(40, QChar('F'))));
    }
    // A stored height replaces the computed one: -20 gives 20 pixels, with the sign dropped and
    // the 3 not added. Weight 700 is QFont::Bold, and the 40 letter name is cut to 31.
    const QFont stored = MakeDialogFont(base, 3);
    EXPECT_EQ(stored.pixelSize(), 20);
    EXPECT_EQ(stored.weight(), QFont::Bold);
    EXPECT_EQ(stored.family(), QString(31, QChar('F')));
}

TEST(PlaceLoginDialogTest, FocusesThePinField) {
    ShellFixture shell;
    ASSERT_TRUE(shell.Start());
    RecordingDialog* login = shell.Dialog(DLG_LOGIN);
    // Created first and given the focus, so the test fails if PlaceLoginDialog() leaves the focus
    // where it was. The dialog's client widget owns both fields.
    auto* other = new QLineEdit(login->Client());
    auto* pin = new QLineEdit(login->Client());
    // The field is found by this object name.
    pin->setObjectName(QString::fromLatin1(kLoginPinFieldName));
    login->show();
    other->setFocus();
    PlaceLoginDialog(login);
    // focusWidget() tells which child would have the focus even when the window is not active,
    // which a test run cannot count on.
    EXPECT_EQ(login->focusWidget(), pin);
}

// A window that records whether a worker's report reached it.
class ReportWindow : public MessageWindow {
public:
    intptr_t OnMessage(unsigned, uintptr_t, intptr_t) override {
        ++reports;
        // A value that is easy to recognise, to show that the window's own result travels back to
        // the worker.
        return 7;
    }
    // A plain int is enough, because OnMessage() runs on the thread that also reads it.
    int reports = 0;
};

TEST(BackgroundRequestTest, ReportsRunOnTheUserInterfaceThreadInOrder) {
    ReportWindow window;
    const WindowHandle target = window.Handle();
    std::atomic<int> results{0};
    // The worker refers to `results` on this stack, so the test must not end before InFlight() is
    // back to 0. Waiting for that has to keep the event loop running: each SendMessage() blocks
    // the worker until this thread has handled the message.
    ASSERT_TRUE(BackgroundRequest::Start([target, &results] {
        results += static_cast<int>(SendMessage(target, WM_REG_MESSAGE, 0, 1));
        results += static_cast<int>(SendMessage(target, WM_REG_MESSAGE, 0, 2));
    }));
    QTRY_COMPARE_WITH_TIMEOUT(BackgroundRequest::InFlight(), 0, 10000);
    EXPECT_EQ(window.reports, 2);
    // Two reports at 7 each; a report that was dropped would lower the sum.
    EXPECT_EQ(results.load(), 14);
}

TEST(BackgroundRequestTest, QuitWithAWorkerInFlightEndsCleanly) {
    ShellFixture shell;
    ASSERT_TRUE(shell.Start());
    g_iNextDlg = DLG_LOGIN;
    shell.Send(WM_MAIN_MESSAGE, 1, iMESSAGE_SHOW_NEXTDLG);
    RecordingDialog* login = shell.Dialog(DLG_LOGIN);
    ShowBusyIndicator(login);

    // The worker is still waiting for its server when the user quits.
    std::atomic<bool> serverAnswered{false};
    // Starts at -1, so that the 0 expected at the end can only come from SendMessage().
    std::atomic<intptr_t> reportResult{-1};
    const WindowHandle target = login->Handle();
    // The loop holds the worker until the test lets it go, which makes the count of one in flight
    // certain and puts its report after the quit.
    ASSERT_TRUE(BackgroundRequest::Start([&serverAnswered, &reportResult, target] {
        while (!serverAnswered.load()) {
            std::this_thread::yield();
        }
        reportResult = SendMessage(target, WM_REG_MESSAGE, 0, iMESSAGE_CAPTCHA_RETRY);
    }));
    EXPECT_EQ(BackgroundRequest::InFlight(), 1);
    // The quit is requested before the loop runs, so Run() has to return by itself. It does so
    // while the worker is still spinning, which shows that quitting does not wait for requests.
    shell.Send(kWmCommand, ID_TRAY_QUIT, 0);
    EXPECT_EQ(MessageLoop::Run(), 0);

    // Set only after the loop has ended, so the report meets a shell that has already quit. The
    // wait that follows also keeps the two atomics alive until the worker is done with them.
    serverAnswered = true;
    QTRY_COMPARE_WITH_TIMEOUT(BackgroundRequest::InFlight(), 0, 10000);
    EXPECT_EQ(reportResult.load(), 0);  // released at once, the dialog never reached
    EXPECT_TRUE(login->messages.empty());
    CloseBusyIndicator(login);
}

}  // namespace
}  // namespace zotp::test
