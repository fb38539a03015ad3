// The dialogs of this build, created once, in the main window's creation order (unlock,
// main tabbed window, language, registration, change-PIN, set-PIN, upgrade). Each record says how
// the main window reaches its dialog. A dialog that is not part of this build keeps an empty record
// and the main window shows nothing in its place.
#include "app/CZentrelOTP64App.h"
#include "enrol/COtpRegDlg.h"
#include "i18n/CTrayConfigDlg.h"
#include "pages/COtpMainDlg.h"
#include "pin/CLoginDlg.h"
#include "pin/CModifyPinDlg.h"
#include "pin/CSetPinDlg.h"
#include "update/CUpgradeDlg.h"

namespace zotp {

namespace {

// Fills a record with the operations every PIN dialog and the main window offer.
template <class Dialog>
Dialog* Fill(ShellDialog& record) {
    auto dialog = std::make_unique<Dialog>();
    Dialog* d = dialog.get();
    record.window = std::move(dialog);
    record.reloadTexts = [d] { d->ReloadTexts(); };
    return d;
}

}  // namespace

ShellDialogSet CreateProgramDialogs() {
    ShellDialogSet dialogs;
    CLoginDlg* login = Fill<CLoginDlg>(dialogs[DLG_LOGIN]);
    dialogs[DLG_LOGIN].clear = [login] { login->Clear(); };

    COtpMainDlg* main = Fill<COtpMainDlg>(dialogs[DLG_OTPMAIN]);
    dialogs[DLG_OTPMAIN].startPage = [main] { main->StartOtpPage(); };
    dialogs[DLG_OTPMAIN].stopPage = [main] { main->StopOtpTimer(); };

    // The language dialog refills its own list; it has no texts for the main window to reload.
    auto language = std::make_unique<CTrayConfigDlg>();
    CTrayConfigDlg* languageDlg = language.get();
    dialogs[DLG_TRAYCONFIG].window = std::move(language);
    dialogs[DLG_TRAYCONFIG].focusFirst = [languageDlg] { languageDlg->FocusFirst(); };

    COtpRegDlg* reg = Fill<COtpRegDlg>(dialogs[DLG_REG]);
    dialogs[DLG_REG].clear = [reg] { reg->Clear(); };
    dialogs[DLG_REG].startCaptcha = [reg] { reg->StartCaptcha(COtpRegDlg::kCaptchaDelayMs); };

    CModifyPinDlg* modify = Fill<CModifyPinDlg>(dialogs[DLG_MODIFYPIN]);
    dialogs[DLG_MODIFYPIN].clear = [modify] { modify->Clear(); };

    CSetPinDlg* setPin = Fill<CSetPinDlg>(dialogs[DLG_SETPIN]);
    dialogs[DLG_SETPIN].clear = [setPin] { setPin->Clear(); };

    CUpgradeDlg* upgrade = Fill<CUpgradeDlg>(dialogs.upgrade.dialog);
    dialogs.upgrade.focusAnimation = [upgrade] { upgrade->FocusAnimation(); };
    dialogs.upgrade.prepareCheck = [upgrade] { upgrade->PrepareCheck(); };
    dialogs.upgrade.startCheck = [upgrade] { upgrade->StartCheck(); };

    // The registration dialog asks about a newer version only where there is an upgrade
    // dialog to show.
    reg->SetUpgradeQuestionEnabled(dialogs.upgrade.dialog.Exists());
    return dialogs;
}

}  // namespace zotp
