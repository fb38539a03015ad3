// The dialogs of this build, in the main window's order (unlock, main tabbed window, language,
// registration, change-PIN, set-PIN, upgrade). Each record says how the main window reaches its
// dialog, which is made once, when first needed. A dialog that is not part of this build keeps
// an empty record and the main window shows nothing in its place.
#include "app/ProgramDialogs.h"

#include "enrol/COtpRegDlg.h"
#include "i18n/CTrayConfigDlg.h"
#include "otp/COtpShowDlg.h"
#include "pages/COtpMainDlg.h"
#include "pin/CLoginDlg.h"
#include "pin/CModifyPinDlg.h"
#include "pin/CSetPinDlg.h"
#include "update/CUpgradeDlg.h"

namespace zotp {

namespace {

// The dialog of a record, made on first use (see DialogSlot).
template <class Dialog>
class Lazy {
public:
    explicit Lazy(DialogSlot slot) : m_slot(std::move(slot)) {}
    Dialog* operator->() const { return static_cast<Dialog*>(m_slot.get()); }

private:
    DialogSlot m_slot;
};

// Puts a dialog, made on first use with `make`, into a record.
template <class Dialog>
Lazy<Dialog> Make(
    ShellDialog& record,
    std::function<std::unique_ptr<Dialog>()> make = [] { return std::make_unique<Dialog>(); }) {
    record.window = DialogSlot([make] { return std::unique_ptr<DialogBase>(make()); });
    return Lazy<Dialog>(record.window);
}

// Fills a record with the operations every PIN dialog and the main window offer.
template <class Dialog>
Lazy<Dialog> Fill(
    ShellDialog& record,
    std::function<std::unique_ptr<Dialog>()> make = [] { return std::make_unique<Dialog>(); }) {
    Lazy<Dialog> d = Make<Dialog>(record, std::move(make));
    record.reloadTexts = [d] { d->ReloadTexts(); };
    return d;
}

}  // namespace

ShellDialogSet CreateProgramDialogs(const ProgramServices& services) {
    ShellDialogSet dialogs;
    auto login = Fill<CLoginDlg>(dialogs[DLG_LOGIN], [services = services.login] {
        return std::make_unique<CLoginDlg>(services);
    });
    dialogs[DLG_LOGIN].clear = [login] { login->Clear(); };

    auto main = Fill<COtpMainDlg>(dialogs[DLG_OTPMAIN], [services = services.main] {
        return std::make_unique<COtpMainDlg>(services);
    });
    dialogs[DLG_OTPMAIN].startPage = [main] { main->StartOtpPage(); };
    dialogs[DLG_OTPMAIN].stopPage = [main] { main->StopOtpTimer(); };
    dialogs[DLG_OTPMAIN].copyCode = [main] { return main->OtpPage()->CopyCode(); };

    // The language dialog refills its own list; it has no texts for the main window to reload.
    auto language = Make<CTrayConfigDlg>(dialogs[DLG_TRAYCONFIG]);
    dialogs[DLG_TRAYCONFIG].focusFirst = [language] { language->FocusFirst(); };

    // The registration dialog asks about a newer version only where there is an upgrade
    // dialog to show; this build has one.
    auto reg = Fill<COtpRegDlg>(dialogs[DLG_REG], [services = services.reg] {
        auto dialog = std::make_unique<COtpRegDlg>(services);
        dialog->SetUpgradeQuestionEnabled(true);
        return dialog;
    });
    dialogs[DLG_REG].clear = [reg] { reg->Clear(); };
    dialogs[DLG_REG].startCaptcha = [reg] { reg->StartCaptcha(); };
    dialogs[DLG_REG].busy = [reg] { return reg->IsRegistering(); };

    auto modify = Fill<CModifyPinDlg>(dialogs[DLG_MODIFYPIN]);
    dialogs[DLG_MODIFYPIN].clear = [modify] { modify->Clear(); };

    auto setPin = Fill<CSetPinDlg>(dialogs[DLG_SETPIN]);
    dialogs[DLG_SETPIN].clear = [setPin] { setPin->Clear(); };

    auto upgrade = Fill<CUpgradeDlg>(dialogs.upgrade.dialog);
    dialogs.upgrade.focusAnimation = [upgrade] { upgrade->FocusAnimation(); };
    dialogs.upgrade.prepareCheck = [upgrade] { upgrade->PrepareCheck(); };
    dialogs.upgrade.startCheck = [upgrade] { upgrade->StartCheck(); };
    dialogs.upgrade.checkRunning = [upgrade] { return upgrade->IsChecking(); };
    return dialogs;
}

}  // namespace zotp
