/*
 * Runs the main window in a test with recording dialogs in its places and counts what the window
 * asks of them. StartWith hands the window a factory; when it is called, MakeDialogs builds the
 * chosen dialogs, gives them to the set and keeps raw pointers for the test to read. The fixture
 * points the per-user folders into its temporary home. It also resets the shell globals at both
 * ends of its life, since they are shared by the whole process and would carry one test's state
 * into the next.
 */
#include "ShellTestDialogs.h"

#include <QEvent>
#include <fstream>

#include "app/WindowPosition.h"
#include "platform/MessageBox.h"
#include "platform/MessageLoop.h"
#include "shell/ShellGlobals.h"

namespace zotp::test {

RecordingDialog::RecordingDialog(int dialogIndex) : index(dialogIndex) {
    setObjectName(QStringLiteral("RecordingDialog%1").arg(dialogIndex));
    SetClientSizeDlu(200, 120);
}

intptr_t RecordingDialog::OnMessage(unsigned msg, uintptr_t /*wParam*/, intptr_t lParam) {
    messages.emplace_back(msg, lParam);
    return 0;
}

void ResetShellState() {
    g_iNextDlg = DLG_NONE;
    g_iCurDlg = DLG_NONE;
    g_hMainWnd = {};
    isForce = false;
    g_bNeedUpgrade = false;
    g_bMsgBoxShown = false;
    g_bLanguageChanged = false;
    g_clrTitleText = kTitleActive;
    GetWindowPosition().Reset();
    MessageBox::ClearAutoAnswers();
    MessageLoop::ClearQuitting();
}

// home is declared ahead of the ScopedEnv members, so its path exists when they are built from it,
// and it is destroyed after them.
ShellFixture::ShellFixture(DialogChoice choice)
    : m_choice(choice),
      m_xdgData("XDG_DATA_HOME", (home.path() / "data").string()),
      m_xdgConfig("XDG_CONFIG_HOME", (home.path() / "config").string()),
      m_home("HOME", home.path().string()),
      m_runtime("XDG_RUNTIME_DIR", std::nullopt) {
    ResetShellState();
}

ShellFixture::~ShellFixture() {
    // The window goes before the reset, so nothing it does while closing can leave its mark on the
    // fresh globals.
    m_main.reset();
    ResetShellState();
}

ShellDialogSet ShellFixture::MakeDialogs() {
    ShellDialogSet set;
    auto make = [this](int index, ShellDialog& record) {
        // A dialog not chosen leaves its record as the set made it and its pointer null, which
        // VisibleDialogs skips.
        if (!m_choice.present[static_cast<std::size_t>(index)]) {
            return;
        }
        auto dialog = std::make_unique<RecordingDialog>(index);
        // Taken before the move below empties the unique_ptr. The callbacks and m_dialogs borrow
        // this pointer, so it is valid only while the window lives.
        RecordingDialog* d = dialog.get();
        m_dialogs[static_cast<std::size_t>(index)] = d;
        record.window = std::move(dialog);
        record.clear = [d] { ++d->clears; };
        record.reloadTexts = [d] { ++d->reloads; };
        record.startPage = [d] { ++d->pageStarts; };
        record.stopPage = [d] { ++d->pageStops; };
        record.focusFirst = [d] { ++d->focusFirst; };
        record.startCaptcha = [d] { ++d->captchaStarts; };
        record.copyCode = [d] {
            ++d->copies;
            return d->copyResult;
        };
        record.busy = [d] { return d->busy; };
    };
    for (int i = DLG_OTPMAIN; i <= DLG_TRAYCONFIG; ++i) {
        make(i, set[i]);
    }
    // The upgrade dialog has its own place in the set, outside the indexed ones, but shares the
    // pointer array as entry 0.
    make(0, set.upgrade.dialog);
    return set;
}

bool HideCounter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide) {
        ++m_count;
    }
    return QObject::eventFilter(watched, event);
}

bool ShellFixture::StartWith(bool trayAvailable) {
    MainWindowOptions options;
    options.createDialogs = [this] { return MakeDialogs(); };
    options.trayAvailable = trayAvailable;
    options.lockPolicy = lockPolicy;
    m_main = std::make_unique<CZentrelOTP64Dlg>(std::move(options));
    return m_main->OnInitDialog();
}

std::vector<int> ShellFixture::VisibleDialogs() const {
    std::vector<int> visible;
    for (std::size_t i = 0; i < m_dialogs.size(); ++i) {
        if (m_dialogs[i] != nullptr && m_dialogs[i]->isVisible()) {
            visible.push_back(static_cast<int>(i));
        }
    }
    return visible;
}

std::filesystem::path ShellFixture::DataFolder() const {
    return home.path() / "data" / "Zentrel" / "ZentrelOTP64";
}

void ShellFixture::WriteConfigFile() {
    std::filesystem::create_directories(DataFolder());
    std::ofstream(DataFolder() / "config.json") << "{}";
}

intptr_t ShellFixture::Send(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    // Needs a successful build of the window by Start or StartWith first, as m_main is null until
    // then.
    return SendMessage(m_main->Handle(), msg, wParam, lParam);
}

}  // namespace zotp::test
