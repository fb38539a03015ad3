// A hidden main window on the offscreen platform with recording dialogs in every place,
// in a private per-user data folder. The dialogs are real top-level windows of the
// dialog base; they only count what the main window asks of them.
#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "app/CZentrelOTP64Dlg.h"
#include "support/TestSupport.h"

namespace zotp::test {

class RecordingDialog : public DialogBase {
public:
    explicit RecordingDialog(int index);
    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;

    int index;
    int clears = 0;
    int reloads = 0;
    int pageStarts = 0;
    int pageStops = 0;
    int focusFirst = 0;
    int captchaStarts = 0;
    int enters = 0;
    int copies = 0;
    bool copyResult = true;                               // what a copy of the code reports
    bool busy = false;                                    // a registration request is running
    std::vector<std::pair<unsigned, intptr_t>> messages;  // (message, code)

protected:
    void OnEnter() override { ++enters; }
};

// Counts the hide events of the watched widget.
// Counts the hide events of the object it watches. It keeps the count itself, since it
// lives as long as that object, beyond the test that reads it.
class HideCounter : public QObject {
public:
    explicit HideCounter(QObject* watched) : QObject(watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    int count() const { return m_count; }

private:
    int m_count = 0;
};

// Which dialogs the recording set holds; the upgrade dialog is index 0 here.
struct DialogChoice {
    std::array<bool, DLG_TRAYCONFIG + 1> present{true, true, true, true, true, true, true};
};

class ShellFixture {
public:
    explicit ShellFixture(DialogChoice choice = {});
    ~ShellFixture();

    // Builds the main window and runs its initialisation; false when it refused to start.
    bool Start() { return StartWith(true); }
    bool StartWith(bool trayAvailable);
    CZentrelOTP64Dlg& Main() { return *m_main; }
    RecordingDialog* Dialog(int index) { return m_dialogs.at(static_cast<std::size_t>(index)); }
    RecordingDialog* Upgrade() { return m_dialogs[0]; }
    std::vector<int> VisibleDialogs() const;
    void WriteConfigFile();
    std::filesystem::path DataFolder() const;
    intptr_t Send(unsigned msg, uintptr_t wParam, intptr_t lParam);

    TempDir home;
    std::optional<std::string> lockPolicy;  // nothing: the deployment's

private:
    ShellDialogSet MakeDialogs();

    DialogChoice m_choice;
    ScopedEnv m_xdgData;
    ScopedEnv m_xdgConfig;
    ScopedEnv m_home;
    ScopedEnv m_runtime;
    std::array<RecordingDialog*, DLG_TRAYCONFIG + 1> m_dialogs{};
    std::unique_ptr<CZentrelOTP64Dlg> m_main;
};

// Every shell global back at its start value, the position memory empty.
void ResetShellState();

}  // namespace zotp::test
