// The dialogs of this build, made for the main window, and what they work with besides
// their widgets (the server client, the waits of their workers). Each dialog is handed its
// collaborators when it is made; the defaults are the program's own, and tests hand in a
// development server's client and short waits instead.
#pragma once

#include "app/ShellDialog.h"
#include "enrol/COtpRegDlg.h"
#include "pages/COtpMainDlg.h"
#include "pin/CLoginDlg.h"

namespace zotp {

struct ProgramServices {
    CLoginDlg::Services login = CLoginDlg::Services::Program();
    COtpMainDlg::Services main = COtpMainDlg::Services::Program();
    COtpRegDlg::Services reg = COtpRegDlg::Services::Program();
};

// The program's own dialogs, for the main window.
ShellDialogSet CreateProgramDialogs(const ProgramServices& services);

}  // namespace zotp
