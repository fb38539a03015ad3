// The tray icon: clicks become notification codes and menu choices become commands, both as
// messages to the owning window.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/MessageWindow.h"
#include "platform/Pictures.h"
#include "platform/TrayIcon.h"

namespace zotp {
namespace {

struct Received {
    unsigned msg;
    uintptr_t wParam;
    intptr_t lParam;
};

class Owner : public MessageWindow {
public:
    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override {
        received.push_back({msg, wParam, lParam});
        return 0;
    }
    std::vector<Received> received;
};

std::vector<TrayIcon::MenuItem> TrayMenu() {
    using Item = TrayIcon::MenuItem;
    return {Item::Command(32771, QStringLiteral("Configure")), Item::Separator(),
            Item::Command(32774, QStringLiteral("Upgrade")),   Item::Separator(),
            Item::Command(32772, QStringLiteral("Show")),      Item::Separator(),
            Item::Command(32773, QStringLiteral("Quit"))};
}

TEST(TrayIconTest, ClicksBecomeNotificationCodesOnEitherKindOfTray) {
    Owner owner;
    TrayIcon tray(owner.Handle(), 1124, 129);
    const struct {
        bool statusNotifier;
        QSystemTrayIcon::ActivationReason reason;
        int code;  // 0: nothing is sent
    } cases[] = {
        {false, QSystemTrayIcon::DoubleClick, 515},
        {false, QSystemTrayIcon::Context, 517},
        {false, QSystemTrayIcon::Trigger, 0},  // the first click of a double click
        {false, QSystemTrayIcon::MiddleClick, 0},
        {true, QSystemTrayIcon::Trigger, 515},  // a click on a status-notifier tray opens
        {true, QSystemTrayIcon::Context, 517},
        {true, QSystemTrayIcon::MiddleClick, 0},
    };
    for (const auto& c : cases) {
        owner.received.clear();
        tray.SetStatusNotifier(c.statusNotifier);
        tray.HandleActivation(c.reason);
        if (c.code == 0) {
            EXPECT_TRUE(owner.received.empty()) << c.reason << c.statusNotifier;
            continue;
        }
        ASSERT_EQ(owner.received.size(), 1u) << c.reason << c.statusNotifier;
        EXPECT_EQ(owner.received[0].msg, 1124u);
        EXPECT_EQ(owner.received[0].wParam, 129u);
        EXPECT_EQ(owner.received[0].lParam, c.code);
    }
}

TEST(TrayIconTest, MenuKeepsCommandIdsAndSeparatorsByPosition) {
    std::unique_ptr<QMenu> menu(TrayIcon::BuildMenu(TrayMenu()));
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 7);
    const int ids[] = {32771, 0, 32774, 0, 32772, 0, 32773};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(actions[i]->isSeparator(), ids[i] == 0) << i;
        if (ids[i] != 0) {
            EXPECT_EQ(actions[i]->data().toInt(), ids[i]) << i;
        }
    }
    EXPECT_EQ(actions[4]->text(), QStringLiteral("Show"));
}

TEST(TrayIconTest, ChosenMenuCommandIsSentToTheOwner) {
    Owner owner;
    TrayIcon tray(owner.Handle(), 1124, 129);
    tray.PopupMenu(TrayMenu(), QPoint(50, 50));
    QMenu* menu = tray.OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QAction* upgrade = menu->findChild<QAction*>(QStringLiteral("trayCommand32774"));
    ASSERT_NE(upgrade, nullptr);
    upgrade->trigger();
    ASSERT_EQ(owner.received.size(), 1u);
    EXPECT_EQ(owner.received[0].msg, kWmCommand);
    EXPECT_EQ(owner.received[0].wParam, 32774u);
    // A second opening replaces the first menu.
    tray.PopupMenu(TrayMenu(), QPoint(60, 60));
    ASSERT_NE(tray.OpenMenu(), nullptr);
    tray.OpenMenu()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray.OpenMenu() == nullptr; }, 5000));
}

TEST(TrayIconTest, ToolTipIsCutToTheFieldSize) {
    Owner owner;
    TrayIcon tray(owner.Handle(), 1124, 129);
    tray.SetIcon(Pictures::Icon(Pictures::kTrayIcon));
    const QString longText(200, QChar(u'中'));
    tray.SetToolTip(longText);
    QSystemTrayIcon* icon = tray.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip().size(), 127);
    tray.SetToolTip(QStringLiteral("ZentrelOTP64"));
    EXPECT_EQ(icon->toolTip(), QStringLiteral("ZentrelOTP64"));
}

// Qt talks to a bus from a thread of its own, made on first use.
bool BusThreadRuns() {
    const std::filesystem::path tasks = "/proc/self/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind("QDBus", 0) == 0) {
            return true;
        }
    }
    return false;
}

int AskKindWithoutATray() {
    if (TrayIcon::IsAvailable() || BusThreadRuns()) {
        return 1;  // this check needs a process without a notification area and no bus yet
    }
    Owner owner;
    TrayIcon tray(owner.Handle(), 0x0401, 1);
    tray.SetIcon(Pictures::Icon(QString::fromLatin1(Pictures::kTrayIcon)));
    tray.Show();
    if (tray.IsStatusNotifier()) {
        return 2;
    }
    tray.ShowBalloon(QStringLiteral("ZentrelOTP64"), QStringLiteral("Welcome"), 15000);
    QCoreApplication::processEvents();
    if (BusThreadRuns()) {
        return 3;
    }
    TrayIcon::StatusNotifierHostRegistered();
    return BusThreadRuns() ? 0 : 4;  // the check sees the bus once it is asked
}

// Without a notification area there is no tray to ask about and no icon for a balloon to
// speak of: the session bus is left alone.
// The check runs in a fresh run of this program.
TEST(TrayIconDeathTest, WithoutANotificationAreaTheSessionBusIsNeverAsked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(AskKindWithoutATray()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zotp
