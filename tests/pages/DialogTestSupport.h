// Fixtures of the dialog tests: a stand-in for the hidden main window that records what
// the dialogs ask of it, a small language catalogue whose texts name their keys, and a
// private per-user folder with a fixed clock.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "platform/MessageWindow.h"
#include "support/TestSupport.h"

namespace zotp::test {

// Writes language.json (code page 936) into `dir` with the languages "eng" and "alt",
// where every key's text is "<language>:<key>", and loads "eng".
void LoadFixtureCatalogue(const std::filesystem::path& dir);
// The fixture's text of `key`.
std::u16string FixtureText(const std::string& key, const std::string& language = "eng");

struct MainMessage {
    unsigned msg;
    uintptr_t wParam;
    intptr_t code;
    int nextDlg;  // g_iNextDlg when the message arrived
};

// Receives WM_MAIN_MESSAGE like the hidden main window and remembers each one.
class FakeMainWindow : public MessageWindow {
public:
    intptr_t OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
    std::vector<MainMessage> Messages() const;
    // Messages with code 202 (show the next dialog).
    std::vector<MainMessage> NextDialogRequests() const;
    void Reset();
    // Runs after a message was recorded (the main window's reaction, e.g. the device check).
    std::function<void(const MainMessage&)> onMessage;

private:
    std::vector<MainMessage> m_messages;
};

// A private data folder (XDG_DATA_HOME and HOME), the fixture catalogue, a fixed clock and
// the fake main window as g_hMainWnd. Also resets the shell flags the dialogs touch.
class DialogTestEnvironment {
public:
    explicit DialogTestEnvironment(std::int64_t utcSeconds = 1700000000);
    ~DialogTestEnvironment();

    std::filesystem::path ConfigPath() const;
    FixedClock& Clock() { return m_clock; }
    FakeMainWindow& Main() { return m_main; }

private:
    TempDir m_dir;
    ScopedEnv m_xdg;
    ScopedEnv m_home;
    FixedClock m_clock;
    FakeMainWindow m_main;
};

// Enrols in memory and seals the key under `pin` into config.json (SetPin), then forgets
// the open key as a fresh start would. Returns false when SetPin failed.
bool EnrolWithPin(const std::string& pin,
                  const std::string& keyHex = "3132333435363738393031323334353A");

// True while a "Processing..." pop-up is visible.
bool BusyIndicatorShown();

// Waits (processing events) until `condition` holds; false after `timeoutMs`.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Collects trace lines from any thread.
class TraceCollector {
public:
    TraceCollector();
    ~TraceCollector();
    bool Contains(const std::u16string& line) const;
    bool ContainsPrefix(const std::u16string& prefix) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::u16string> m_lines;
};

}  // namespace zotp::test
