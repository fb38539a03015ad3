// Every text of every dialog fits its control, in every language of the shipped catalogue:
// labels, links, buttons, prompts and each text a status line can show, measured with the
// dialog's own fonts. A text that cannot fit is to be shortened in the catalogue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "enrol/CNoEmIdTipsDlg.h"
#include "enrol/COtpRegDlg.h"
#include "i18n/CTrayConfigDlg.h"
#include "i18n/Language.h"
#include "otp/COtpShowDlg.h"
#include "pages/COtpInfoDlg.h"
#include "pages/COtpMainDlg.h"
#include "pin/CLoginDlg.h"
#include "pin/CModifyPinDlg.h"
#include "pin/CSetPinDlg.h"
#include "platform/BusyPopup.h"
#include "platform/DialogBase.h"
#include "platform/TextFit.h"
#include "shell/ShellGlobals.h"
#include "support/TestSupport.h"
#include "update/CUpgradeDlg.h"

namespace zotp {
namespace {

using test::ScopedEnv;
using test::TempDir;

QString Text(const std::string& key) {
    return QString::fromStdU16String(GetLanguageText(key));
}

// A dialog of the program, and the keys of the texts its status line (or status label) shows.
struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    std::vector<std::string> statusKeys;
    const char* statusLabel = nullptr;  // object name of a status label; else the status line
};

template <class Dialog>
std::unique_ptr<QWidget> Make() {
    return std::make_unique<Dialog>();
}

const std::vector<DialogCase>& Dialogs() {
    static const std::vector<DialogCase> dialogs = {
        {"unlock",
         Make<CLoginDlg>,
         {"login_status", "err_pinCheck", "err_pinVerify", "err_netConnect", "err_netPrase",
          "err_6", "err_netUnknown", "err_keyUnknown", "err_tpmGone", "err_tpmLockout",
          "err_tpmLockoutReset", "err_tpmDenied", "err_tpmNone"}},
        {"set-PIN",
         Make<CSetPinDlg>,
         {"set_pinStatus", "err_pinCheck", "err_pinEqual", "err_pinStore", "err_tpmLockout",
          "err_tpmLockoutReset", "err_tpmDenied", "err_tpmNone"}},
        {"change-PIN",
         Make<CModifyPinDlg>,
         {"modify_pinStatus", "err_pinCheck", "err_pinEqual", "err_pinModify", "err_keyUnknown",
          "err_tpmGone", "err_tpmLockout", "err_tpmLockoutReset", "err_tpmDenied", "err_tpmNone"}},
        {"registration",
         Make<COtpRegDlg>,
         {"reg_regStatus", "err_reg_input_captcha1", "err_netConnect", "err_netPrase", "err_1",
          "err_2", "err_3", "err_4", "err_5", "err_8", "err_netUnknown"}},
        {"no-employee-number tips", Make<CNoEmIdTipsDlg>, {}},
        {"language", Make<CTrayConfigDlg>, {}},
        {"upgrade", Make<CUpgradeDlg>, {"update_package", "update_off"}},
        {"main tabbed window", Make<COtpMainDlg>, {}},
        {"OTP page",
         Make<COtpShowDlg>,
         {"copydata_success", "copydata_fail", "copydata_ended"},
         "OtpStatus"},
        {"information page",
         Make<COtpInfoDlg>,
         {"copydata_success", "copydata_fail", "syncutc_success", "syncutc_fail"},
         "InfoStatus"},
    };
    return dialogs;
}

class DialogTextFitTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        ASSERT_EQ(EnsureCatalogueLoaded(), 0) << "language.json beside the test";
        SetLanType(GetParam());
        ASSERT_EQ(g_Language.GetShowList(GetParam()), 0);
    }
    void TearDown() override { SetLanType("eng"); }

    TempDir m_dir;
    ScopedEnv m_xdg{"XDG_DATA_HOME", m_dir.path().string()};
    ScopedEnv m_home{"HOME", m_dir.path().string()};
};

TEST_P(DialogTextFitTest, EveryTextFitsItsControl) {
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> dialog = c.make();
        const std::vector<CutText> cut = FindCutTexts(dialog.get());
        EXPECT_TRUE(cut.empty()) << DescribeCutTexts(cut).toStdString();
        for (const std::string& key : c.statusKeys) {
            ASSERT_FALSE(Text(key).isEmpty()) << key;
            if (c.statusLabel != nullptr) {
                auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(c.statusLabel));
                ASSERT_NE(label, nullptr) << c.statusLabel;
                label->setText(Text(key));
            } else {
                static_cast<DialogBase*>(dialog.get())->SetStatusText(Text(key));
            }
            const std::vector<CutText> status = FindCutTexts(dialog.get());
            EXPECT_TRUE(status.empty()) << key << "\n" << DescribeCutTexts(status).toStdString();
        }
    }
}

// The busy indicator over each dialog: its text fits, and it leaves every field of the dialog in
// sight (the work waits for what was typed there).
TEST_P(DialogTextFitTest, BusyIndicatorFitsAndLeavesTheFieldsInSight) {
    for (const DialogCase& c : Dialogs()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> dialog = c.make();
        dialog->move(40, 40);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        ShowBusyIndicator(dialog.get());
        BusyPopup* popup = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* busy = qobject_cast<BusyPopup*>(widget);
                busy != nullptr && busy->isVisible() && busy->parentWidget() == dialog.get()) {
                popup = busy;
            }
        }
        ASSERT_NE(popup, nullptr);
        const std::vector<CutText> cut = FindCutTexts(popup);
        EXPECT_TRUE(cut.empty()) << DescribeCutTexts(cut).toStdString();
        const QRect covered = popup->frameGeometry();
        int fields = 0;
        for (const QLineEdit* edit : dialog->findChildren<const QLineEdit*>()) {
            if (!edit->isVisibleTo(dialog.get())) {
                continue;
            }
            ++fields;
            const QRect field(edit->mapToGlobal(QPoint(0, 0)), edit->size());
            EXPECT_FALSE(covered.intersects(field)) << edit->objectName().toStdString();
        }
        if (std::string(c.name) == "registration") {
            EXPECT_GE(fields, 4);  // login, password, employee number, captcha
        }
        CloseBusyIndicator(dialog.get());
    }
}

TEST_P(DialogTextFitTest, ClockWarningFitsTheOtpPageStatus) {
    g_Language.LoadMainTabTexts();
    COtpShowDlg page;
    // The longest amounts either way: days of a clock set a century or more away (five
    // digits), and the longest amount within a day.
    constexpr std::int64_t kDay = 86400;
    const std::int64_t offsets[] = {47482 * kDay + 23 * 3600, 23 * 3600 + 59 * 60, 59 * 60 + 59,
                                    -(47482 * kDay + 23 * 3600), -(23 * 3600 + 59 * 60)};
    for (const std::int64_t offset : offsets) {
        page.ShowClockWarning(offset);
        ASSERT_FALSE(page.StatusText().isEmpty());
        ASSERT_FALSE(page.StatusText().contains("%1")) << page.StatusText().toStdString();
        const std::vector<CutText> cut = FindCutTexts(&page);
        EXPECT_TRUE(cut.empty()) << offset << "\n" << DescribeCutTexts(cut).toStdString();
    }
}

// Every language of the shipped catalogue.
std::vector<std::string> CatalogueLanguages() {
    std::vector<std::string> codes;
    if (EnsureCatalogueLoaded() == 0) {
        for (const Json::Value& code : g_jsonLanguage["lans"]) {
            codes.push_back(code.asString());
        }
    }
    return codes;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, DialogTextFitTest, ::testing::ValuesIn(CatalogueLanguages()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace zotp
