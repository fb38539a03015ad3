#include "DialogTestSupport.h"

#include <json/json.h>
#include <QApplication>
#include <QTest>

#include "i18n/CurrentLanType.h"
#include "i18n/Language.h"
#include "pin/PinOperations.h"
#include "platform/BusyPopup.h"
#include "platform/MessageBox.h"
#include "shell/ShellGlobals.h"
#include "shell/WindowMessages.h"
#include "storage/CurrentCredential.h"
#include "trace/TraceLog.h"

namespace zotp::test {

namespace {

// Each text names its language and key, so a wrong lookup shows in the failure message:
// "tab_otpCopy" in "alt" reads "alt:tab_otpCopy".
Json::Value LanguageObject(const std::string& language) {
    Json::Value object(Json::objectValue);
    for (const std::string& key : LanguageTextKeys()) {
        object[key] = language + ":" + key;
    }
    Json::Value names(Json::arrayValue);
    names.append("English");
    names.append("Other");
    object["showlanguage"] = names;
    Json::Value menu(Json::arrayValue);
    for (const char* item : {"Configure", "Upgrade", "Show", "Quit"}) {
        menu.append(language + ":" + item);
    }
    object["traymenu"] = menu;
    return object;
}

}  // namespace

void LoadFixtureCatalogue(const std::filesystem::path& dir) {
    Json::Value root(Json::objectValue);
    Json::Value lans(Json::arrayValue);
    lans.append("eng");
    lans.append("alt");
    root["lans"] = lans;
    root["eng"] = LanguageObject("eng");
    root["alt"] = LanguageObject("alt");
    // Plain ASCII texts read the same in code page 936.
    const std::filesystem::path path = dir / "language.json";
    WriteFileBytes(path, Json::writeString(Json::StreamWriterBuilder(), root));
    // The file is written and its path set before the load below, which has to find this
    // catalogue.
    SetCataloguePathForTesting(path);
    SetLanType("eng");
    g_Language.GetShowList("eng");
}

// Built from the key alone without a catalogue lookup. Widening char by char is right only for
// ASCII.
std::u16string FixtureText(const std::string& key, const std::string& language) {
    const std::string text = language + ":" + key;
    return std::u16string(text.begin(), text.end());
}

intptr_t FakeMainWindow::OnMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    if (msg != WM_MAIN_MESSAGE) {
        return MessageWindow::OnMessage(msg, wParam, lParam);
    }
    // g_iNextDlg is read now because a later request may overwrite it.
    const MainMessage message{msg, wParam, lParam, g_iNextDlg};
    m_messages.push_back(message);
    // The callback gets the local copy, so it stays valid even if the callback sends another
    // message or calls Reset, both of which change the vector.
    if (onMessage) {
        onMessage(message);
    }
    return 0;
}

std::vector<MainMessage> FakeMainWindow::Messages() const {
    return m_messages;
}

std::vector<MainMessage> FakeMainWindow::NextDialogRequests() const {
    std::vector<MainMessage> requests;
    for (const MainMessage& message : m_messages) {
        if (message.code == iMESSAGE_SHOW_NEXTDLG) {
            requests.push_back(message);
        }
    }
    return requests;
}

void FakeMainWindow::Reset() {
    m_messages.clear();
}

// The folder is declared first in the class, so its path is ready for both environment variables.
DialogTestEnvironment::DialogTestEnvironment(std::int64_t utcSeconds)
    : m_xdg("XDG_DATA_HOME", (m_dir.path() / "data").string()),
      m_home("HOME", (m_dir.path() / "home").string()),
      m_clock(utcSeconds) {
    std::filesystem::create_directories(m_dir.path() / "data");
    std::filesystem::create_directories(m_dir.path() / "home");
    LoadFixtureCatalogue(m_dir.path());
    SetClock(&m_clock);
    CurrentCredential.Clear();
    g_hMainWnd = m_main.Handle();
    g_iNextDlg = DLG_NONE;
    g_iCurDlg = DLG_NONE;
    g_bMsgBoxShown = false;
    g_bNeedUpgrade = false;
    MessageBox::ClearAutoAnswers();
}

// The body runs before the members are destroyed, so the globals let go of the window and the
// clock while both still exist.
DialogTestEnvironment::~DialogTestEnvironment() {
    MessageBox::ClearAutoAnswers();
    g_hMainWnd = WindowHandle{};
    SetClock(nullptr);
    CurrentCredential.Clear();
    SetCataloguePathForTesting(std::nullopt);
}

std::filesystem::path DialogTestEnvironment::ConfigPath() const {
    return m_dir.path() / "data" / "Zentrel" / "ZentrelOTP64" / "config.json";
}

bool EnrolWithPin(const std::string& pin, const std::string& keyHex) {
    CurrentCredential.keyHex = keyHex;
    CurrentCredential.itCode = "jdoe";
    CurrentCredential.deviceId = "8888ABCDEF0123456789ABCDEF0123456789ABCD";
    const bool stored = SetPin(pin);
    // Cleared whether or not SetPin succeeded, so a failed enrolment leaves no open key either.
    CurrentCredential.Clear();
    return stored;
}

bool BusyIndicatorShown() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Qt lists hidden top-level widgets too, so existing is not enough.
        if (qobject_cast<BusyPopup*>(widget) != nullptr && widget->isVisible()) {
            return true;
        }
    }
    return false;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

TraceCollector::TraceCollector() {
    SetTraceSink([this](const std::u16string& line) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.push_back(line);
    });
}

// The sink holds a pointer to this object, so it is removed before the lines and the lock go.
TraceCollector::~TraceCollector() {
    SetTraceSink({});
}

bool TraceCollector::Contains(const std::u16string& line) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const std::u16string& seen : m_lines) {
        if (seen == line) {
            return true;
        }
    }
    return false;
}

bool TraceCollector::ContainsPrefix(const std::u16string& prefix) const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const std::u16string& seen : m_lines) {
        // Searching backwards from position 0 can match only at the line's start; an empty prefix
        // matches any recorded line.
        if (seen.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace zotp::test
