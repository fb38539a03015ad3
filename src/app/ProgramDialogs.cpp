// The dialogs of this build, created once in the main window's creation order. Each record
// says how the main window reaches the dialog; dialogs not listed here stay empty records.
#include "app/CZentrelOTP64App.h"

namespace zotp {

ShellDialogSet CreateProgramDialogs() {
    ShellDialogSet dialogs;
    return dialogs;
}

}  // namespace zotp
