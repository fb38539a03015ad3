// The dialogs of this build, created once, in the main window's creation order (unlock,
// main tabbed window, change-PIN, set-PIN). Each record says how the main window reaches
// its dialog. The registration, language and upgrade dialogs are not part of this build:
// their records stay empty and the main window shows nothing in their place.
#include "app/CZentrelOTP64App.h"
#include "pages/COtpMainDlg.h"
#include "pin/CLoginDlg.h"
#include "pin/CModifyPinDlg.h"
#include "pin/CSetPinDlg.h"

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

    CModifyPinDlg* modify = Fill<CModifyPinDlg>(dialogs[DLG_MODIFYPIN]);
    dialogs[DLG_MODIFYPIN].clear = [modify] { modify->Clear(); };

    CSetPinDlg* setPin = Fill<CSetPinDlg>(dialogs[DLG_SETPIN]);
    dialogs[DLG_SETPIN].clear = [setPin] { setPin->Clear(); };
    return dialogs;
}

}  // namespace zotp
