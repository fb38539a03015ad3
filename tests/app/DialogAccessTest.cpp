// Every dialog reads to a screen reader and works from the keyboard, in every language of the
// shipped catalogue: each control a user can reach has a name and a role, Tab walks the
// controls in the order the dialog lists them, and Enter and Escape do what each dialog says.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "enrol/COtpRegDlg.h"
#include "i18n/CTrayConfigDlg.h"
#include "i18n/Language.h"
#include "otp/COtpShowDlg.h"
#include "pages/COtpInfoDlg.h"
#include "pages/COtpMainDlg.h"
#include "pages/DialogTestSupport.h"
#include "pin/CLoginDlg.h"
#include "pin/CModifyPinDlg.h"
#include "pin/CSetPinDlg.h"
#include "platform/CircularGauge.h"
#include "platform/DialogBase.h"
#include "platform/MessageBox.h"
#include "platform/MessageWindow.h"
#include "shell/ShellGlobals.h"
#include "shell/WindowMessages.h"
#include "support/TestSupport.h"
#include "update/CUpgradeDlg.h"

namespace zotp {
namespace {

template <class Dialog>
std::unique_ptr<DialogBase> Make() {
    return std::make_unique<Dialog>();
}

enum class EnterDoes { MainAction, AsksChosenRow, Nothing };

struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<DialogBase>()> make;
    // The controls Tab visits, by object name, in the order of the dialog's definition.
    std::vector<QString> tabOrder;
    // Enter runs the dialog's main action (which, on an empty dialog, answers in the status
    // line), asks about the list row it is on, or does nothing; it never closes the dialog.
    EnterDoes enter;
    // Escape closes the dialog like its close box; these codes then go to the main window.
    std::vector<intptr_t> closeCodes;
    // Brings the dialog into the state the row is about (e.g. a tab chosen by keyboard).
    std::function<void(DialogBase&)> prepare = {};
};

// The main tabbed window with its information page chosen from the tab bar by keyboard.
void ChooseInfoTab(DialogBase& window) {
    auto* bar = window.findChild<QWidget*>(QStringLiteral("tabWindowBar"));
    ASSERT_NE(bar, nullptr);
    bar->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bar, Qt::Key_Right);
}

const std::vector<DialogCase>& Dialogs() {
    static const std::vector<DialogCase> dialogs = {
        {"unlock",
         Make<CLoginDlg>,
         {kLoginPinFieldName, "LoginClearButton", "LoginUnlockButton", "LoginChangePinLink",
          "LoginReRegisterLink"},
         EnterDoes::MainAction,
         {iMESSAGE_SHOW_NEXTDLG}},
        {"set-PIN",
         Make<CSetPinDlg>,
         {"SetPinEdit", "SetPinConfirmEdit", "SetPinClearButton", "SetPinSetButton"},
         EnterDoes::MainAction,
         {iMESSAGE_SHOW_NEXTDLG}},
        {"change-PIN",
         Make<CModifyPinDlg>,
         {"ModifyOldPinEdit", "ModifyNewPinEdit", "ModifyConfirmEdit", "ModifyClearButton",
          "ModifyChangeButton", "ModifyBackLink"},
         EnterDoes::MainAction,
         {iMESSAGE_SHOW_NEXTDLG}},
        {"registration",
         Make<COtpRegDlg>,
         {"RegLoginEdit", "RegPasswordEdit", "RegEmployeeEdit", "RegCaptchaEdit",
          "RegCaptchaPicture", "RegClearButton", "RegRegisterButton", "RegNoEmployeeSwitch"},
         EnterDoes::MainAction,
         {iMESSAGE_SHOW_NEXTDLG}},
        {"language",
         Make<CTrayConfigDlg>,
         {"TrayConfigList"},
         EnterDoes::AsksChosenRow,
         {iMESSAGE_CONFIG_CLOSED}},
        {"upgrade",
         Make<CUpgradeDlg>,
         {"UpgradeAnimation", "UpgradeGauge"},
         EnterDoes::Nothing,
         {iMESSAGE_UPGRADE_CLOSED}},
        {"main tabbed window, OTP page",
         Make<COtpMainDlg>,
         {"tabWindowBar", "OtpCopyButton"},
         EnterDoes::Nothing,
         {}},
        {"main tabbed window, information page",
         Make<COtpMainDlg>,
         {"tabWindowBar", "InfoCopyButton", "InfoSyncButton", "InfoHelpButton"},
         EnterDoes::Nothing,
         {},
         ChooseInfoTab},
    };
    return dialogs;
}

QString Describe(QAccessibleInterface* node) {
    QObject* object = node->object();
    const QString name = object != nullptr ? object->objectName() : QString();
    const QString cls = object != nullptr ? QString::fromLatin1(object->metaObject()->className())
                                          : QStringLiteral("?");
    return (name.isEmpty() ? QStringLiteral("<unnamed object>") : name) + QLatin1Char('(') + cls +
           QLatin1Char(')');
}

// Walks the accessibility tree under `node` and lists every shown control that a reader could
// not tell apart: one the keyboard reaches (Tab) without a name, or any one without a real role
// (a drawn widget that only says "client area"). Texts that take the focus only when clicked,
// to keep Ctrl+C on their page, read their own text.
void FindUnnamed(QAccessibleInterface* node, const QString& path, QStringList& problems) {
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (child == nullptr || child->state().invisible) {
            continue;
        }
        const QString where = path + QLatin1Char('/') + Describe(child);
        const QAccessible::Role role = child->role();
        auto* widget = qobject_cast<QWidget*>(child->object());
        const bool reachable = child->state().focusable && widget != nullptr &&
                               (widget->focusPolicy() & Qt::TabFocus) != 0;
        if (reachable && child->text(QAccessible::Name).trimmed().isEmpty()) {
            problems << where + QStringLiteral(": focusable without a name");
        }
        if (role == QAccessible::NoRole ||
            (role == QAccessible::Client && child->childCount() == 0)) {
            problems << where + QStringLiteral(": no role");
        }
        FindUnnamed(child, where, problems);
    }
}

class DialogAccessTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_EQ(EnsureCatalogueLoaded(), 0) << "language.json beside the test";
        SetLanType(GetParam());
        ASSERT_EQ(g_Language.GetShowList(GetParam()), 0);
        m_savedMain = g_hMainWnd;
        g_hMainWnd = m_main.Handle();
        DialogBase::SetCaptionTitle(QString::fromStdU16String(g_Language.m_strTitle));
    }
    void TearDown() override {
        g_hMainWnd = m_savedMain;
        SetLanType("eng");
        DialogBase::SetCaptionTitle(QString());
    }

    // Shows the dialog as the active window, as the main window would.
    static void ShowActive(DialogBase& dialog) {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    test::TempDir m_dir;
    test::ScopedEnv m_xdg{"XDG_DATA_HOME", m_dir.path().string()};
    test::ScopedEnv m_home{"HOME", m_dir.path().string()};
    test::FakeMainWindow m_main;
    WindowHandle m_savedMain{};
};

TEST_P(DialogAccessTest, EveryControlHasANameAndARole) {
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DialogBase> dialog = c.make();
        ShowActive(*dialog);
        if (c.prepare) {
            c.prepare(*dialog);
        }
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(dialog.get());
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->role(), QAccessible::Dialog);
        EXPECT_FALSE(root->text(QAccessible::Name).isEmpty()) << "the window reads no title";
        QStringList problems;
        FindUnnamed(root, QString::fromLatin1(c.name), problems);
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_P(DialogAccessTest, TabVisitsTheControlsInTheDialogsOrder) {
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DialogBase> dialog = c.make();
        ShowActive(*dialog);
        if (c.prepare) {
            c.prepare(*dialog);
        }
        auto* first = dialog->findChild<QWidget*>(c.tabOrder.front());
        ASSERT_NE(first, nullptr) << c.tabOrder.front().toStdString();
        first->setFocus(Qt::TabFocusReason);
        QStringList visited;
        for (std::size_t i = 0; i <= c.tabOrder.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            visited << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QStringList expected(c.tabOrder.begin(), c.tabOrder.end());
        expected << c.tabOrder.front();  // and round again
        EXPECT_EQ(visited.join(QLatin1Char(' ')).toStdString(),
                  expected.join(QLatin1Char(' ')).toStdString());
    }
}

TEST_P(DialogAccessTest, EnterRunsTheMainActionAndEscapeCloses) {
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.name);
        m_main.Reset();
        std::unique_ptr<DialogBase> dialog = c.make();
        ShowActive(*dialog);
        if (c.prepare) {
            c.prepare(*dialog);
        }
        auto* first = dialog->findChild<QWidget*>(c.tabOrder.front());
        ASSERT_NE(first, nullptr);
        first->setFocus(Qt::TabFocusReason);
        const QString statusBefore = dialog->StatusText();
        // A question is answered "No" at once.
        MessageBox::SetAutoAnswer(MessageBox::kSecondButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        const bool asked = MessageBox::PendingAutoAnswers() == 0;
        MessageBox::ClearAutoAnswers();
        EXPECT_EQ(asked, c.enter == EnterDoes::AsksChosenRow);
        if (asked) {
            EXPECT_EQ(MessageBox::LastOwner(), dialog.get());
        }
        g_bMsgBoxShown = false;
        EXPECT_TRUE(dialog->isVisible()) << "Enter closed the dialog";
        if (c.enter == EnterDoes::MainAction) {
            EXPECT_NE(dialog->StatusText(), statusBefore) << "Enter did not run the action";
        } else {
            EXPECT_EQ(dialog->StatusText(), statusBefore);
        }
        EXPECT_TRUE(m_main.Messages().empty());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible()) << "Escape left the dialog open";
        std::vector<intptr_t> codes;
        for (const test::MainMessage& m : m_main.Messages()) {
            codes.push_back(m.code);
        }
        EXPECT_EQ(codes, c.closeCodes);
    }
}

// The gauge is the upgrade's start and retry button: Tab reaches it while it is on, it reads
// as a progress value, Space presses it.
TEST_P(DialogAccessTest, UpgradeGaugeIsReachedAndPressedFromTheKeyboardWhenOn) {
    CUpgradeDlg dialog;
    ShowActive(dialog);
    auto* gauge = dialog.findChild<CircularGauge*>(QStringLiteral("UpgradeGauge"));
    ASSERT_NE(gauge, nullptr);
    gauge->setEnabled(true);
    int clicks = 0;
    QObject::connect(gauge, &CircularGauge::clicked, [&clicks](int) { ++clicks; });
    auto* animation = dialog.findChild<QWidget*>(QStringLiteral("UpgradeAnimation"));
    animation->setFocus(Qt::TabFocusReason);
    QTest::keyClick(animation, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), gauge);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(gauge);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::ProgressBar);
    ASSERT_NE(reader->valueInterface(), nullptr);
    EXPECT_EQ(reader->valueInterface()->currentValue().toInt(), gauge->Value());
    EXPECT_EQ(reader->text(QAccessible::Value), gauge->ValueText());
    QTest::keyClick(gauge, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    gauge->setEnabled(false);
    animation->setFocus(Qt::TabFocusReason);
    QTest::keyClick(animation, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), animation);
    QTest::keyClick(gauge, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
}

std::vector<std::string> CatalogueLanguages() {
    std::vector<std::string> codes;
    if (EnsureCatalogueLoaded() == 0) {
        for (const Json::Value& code : g_jsonLanguage["lans"]) {
            codes.push_back(code.asString());
        }
    }
    return codes;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, DialogAccessTest, ::testing::ValuesIn(CatalogueLanguages()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zotp
