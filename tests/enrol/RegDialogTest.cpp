// The registration dialog driven through its widgets against the development server in
// this process: the entry checks, the three outcomes of a request, the captcha on screen,
// the no-employee-number switch and pop-up, and the hand-over to the set-PIN dialog.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFontInfo>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "CaptchaPicture.h"
#include "DevServer.h"
#include "enrol/CNoEmIdTipsDlg.h"
#include "enrol/COtpRegDlg.h"
#include "enrol/TestJpeg.h"
#include "i18n/CurrentLanType.h"
#include "i18n/Language.h"
#include "net/BackgroundRequest.h"
#include "net/HttpUtil.h"
#include "pages/DialogTestSupport.h"
#include "pin/CSetPinDlg.h"
#include "pin/PinOperations.h"
#include "platform/AutoClosePopup.h"
#include "platform/MessageBox.h"
#include "platform/OnOffSwitch.h"
#include "platform/PromptEdit.h"
#include "platform/SvgButton.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"

namespace zotp {
namespace {

using devserver::DevServer;
using devserver::DevServerOptions;
using test::DialogTestEnvironment;
using test::FixtureText;
using test::WaitUntil;

// SetUp hands this one value to both the server's options and the client, so the two ends agree;
// changing it for only one of them would break every exchange.
const char kClientKey[] = "0F1E2D3C4B5A69788796A5B4C3D2E1F0";
// The server files the requests it receives under their path. The tests look here to see whether a
// registration reached it and with which fields.
const char kVerifyPath[] = "/otp/pcotp/pcotp!verifyPC64User.action";
// Both accounts made in SetUp have this password, so a case that types another one fails on the
// password alone.
const char kPassword[] = "Login-Passw0rd";

// Whole seconds of the real system clock. The server's clock is this plus m_serverAhead, so a test
// can move the server in time without touching the machine's clock.
std::int64_t WallSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The expected text of a catalogue key in the fixture's usual language. Tests that switch to
// another language pass its name to FixtureText themselves.
QString Text(const std::string& key) {
    return QString::fromStdU16String(FixtureText(key));
}

// Returns the value of the first field with this name. An absent field gives "<missing>" and not
// an empty string, because the test of the switch must tell a field sent empty from one not sent
// at all.
std::string Field(const std::vector<std::pair<std::string, std::string>>& fields,
                  const std::string& name) {
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    return "<missing>";
}

// The fixture catalogue, with the texts of the server's return codes as well.
void LoadCatalogueWithServerCodes(const std::filesystem::path& dir) {
    Json::Value eng(Json::objectValue);
    // Every key gets a value that names itself, for example "itcode" becomes "eng:itcode", so a
    // control showing the wrong key is seen at once in a failed comparison.
    for (const std::string& key : LanguageTextKeys()) {
        eng[key] = "eng:" + key;
    }
    // These keys are added on top of LanguageTextKeys(). The refusal test expects "err_1" to
    // "err_5" on the status line, so without them it would have no text to find.
    for (const char* code : {"1", "2", "3", "4", "5", "6", "8"}) {
        eng[std::string("err_") + code] = std::string("eng:err_") + code;
    }
    // The file lists its languages under "lans" and holds one object of texts per language under
    // the language's own name, here {"lans": ["eng"], "eng": {...}}.
    Json::Value root(Json::objectValue);
    Json::Value lans(Json::arrayValue);
    lans.append("eng");
    root["lans"] = lans;
    root["eng"] = eng;
    const std::filesystem::path path = dir / "language.json";
    test::WriteFileBytes(path, Json::writeString(Json::StreamWriterBuilder(), root));
    // The file is written in full before the path is pointed at it, and the language is chosen
    // last.
    SetCataloguePathForTesting(path);
    SetLanType("eng");
    g_Language.GetShowList("eng");
}

// Each test gets a fresh server, client and temporary directory. The server's clock and picture
// callbacks capture `this` and read members, so those members are declared before m_server and are
// destroyed after it.
class RegDialogTest : public ::testing::Test {
protected:
    // The order matters: the server must be running before its port and certificate file are read,
    // and the client is built from both. A failed ASSERT here ends SetUp, and the test body is
    // then not run.
    void SetUp() override {
        LoadCatalogueWithServerCodes(m_dir.path());
        DevServerOptions options;
        options.dataDir = m_dir.path() / "server";
        options.clientKey = kClientKey;
        options.logRequests = false;
        // Read on every call, so a change of m_serverAhead takes effect on a server that is
        // already running.
        options.clock = [this] { return WallSeconds() + m_serverAhead.load(); };
        // An empty m_picture means the server's normal drawing of the digits. The lock is held
        // while the string is copied out, since a test may replace it from its own thread.
        options.captchaPicture = [this](const std::string& digits) {
            std::lock_guard<std::mutex> hold(m_pictureLock);
            return m_picture.empty() ? devserver::MakeCaptchaJpeg(digits) : m_picture;
        };
        m_server = std::make_unique<DevServer>(options);
        ASSERT_TRUE(m_server->Start()) << m_server->ErrorText();
        // Two accounts for the two ways to register: "jdoe" must give the employee number E1024,
        // while "nobadge" has none on record and registers with an empty one.
        ASSERT_TRUE(m_server->AddUser("jdoe", kPassword, "E1024"));
        ASSERT_TRUE(m_server->AddUser("nobadge", kPassword, ""));
        HttpSettings settings;
        settings.host = "localhost";
        settings.port = m_server->Port();
        // The client is told to trust the certificate authority this very server uses, so its
        // connections to localhost are verified against the right anchor.
        settings.trustAnchorPem = test::ReadFileBytes(m_server->CaPemPath());
        settings.connectTimeoutSec = 10;
        settings.readTimeoutSec = 10;
        // Shared ownership: the client function in Services() keeps its own reference, so the
        // client lives as long as any dialog or worker that holds those services.
        m_http = std::make_shared<HttpUtil>(settings, kClientKey);
        // The credential is global to the process; clearing it here and in TearDown keeps one
        // test's key from being seen by the next.
        CurrentCredential.Clear();
    }

    void TearDown() override {
        // Workers still talking to the server end before it goes.
        EXPECT_TRUE(WaitUntil([] { return BackgroundRequest::InFlight() == 0; }, 20000));
        // An answer queued but not used up would otherwise be given to a message box of a later
        // test.
        MessageBox::ClearAutoAnswers();
        m_server->Stop();
        CurrentCredential.Clear();
    }

    // Looks a control up by object name and type. A missing one is recorded under its name first,
    // so the log says which control was wanted.
    template <class T>
    T* Child(QWidget* dialog, const char* name) {
        T* child = dialog->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    PromptEdit* Edit(COtpRegDlg& d, const char* name) { return Child<PromptEdit>(&d, name); }

    // The dialog's collaborators: the test server's client, and a wait of `waitMs` for every
    // delay of a worker (the 2000 ms before a captcha; none by default).
    COtpRegDlg::Services Services(int waitMs = 0) {
        // The wait function ignores the delay it is asked for and sleeps `waitMs`. Services(300)
        // therefore turns the 2000 ms before a captcha into 300 ms, long enough to look at the
        // dialog while the fetch is still running.
        COtpRegDlg::Services services;
        services.client = [http = m_http]() -> HttpUtil& { return *http; };
        services.wait = [waitMs](int) {
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        };
        return services;
    }

    // A dialog shown, as the main window shows it, and with its first captcha on the screen.
    std::unique_ptr<COtpRegDlg> OpenDialog() {
        // Returns once a picture is held, which is not the same as the dialog being idle; a test
        // that needs idleness also waits for IsCaptchaBusy() to turn false.
        auto dialog = std::make_unique<COtpRegDlg>(Services());
        dialog->show();
        dialog->StartCaptcha();
        EXPECT_TRUE(WaitUntil([&] { return !dialog->CaptchaImage().isNull(); }));
        return dialog;
    }

    // The server is asked for the digits belonging to the client's present session. Each captcha
    // fetch changes that session, so the answer must be taken after the fetch whose picture is to
    // be answered.
    std::string Answer() { return m_server->CaptchaAnswer(m_http->SessionId()); }
    // Stays four digits long so that it passes the dialog's entry check and is refused by the
    // server. "0000" is used unless it happens to be right, in which case "1111" is.
    std::string WrongAnswer() { return Answer() == "0000" ? "1111" : "0000"; }

    // Types into the fields key by key, so length limits, the digit filter and the read-only state
    // apply as they do for a user. Each field is emptied first, so an empty argument leaves it
    // empty.
    void Fill(COtpRegDlg& d, const QString& login, const QString& password, const QString& employee,
              const std::string& captcha) {
        for (auto [name, text] :
             {std::pair{"RegLoginEdit", login}, std::pair{"RegPasswordEdit", password},
              std::pair{"RegEmployeeEdit", employee},
              std::pair{"RegCaptchaEdit", QString::fromStdString(captcha)}}) {
            PromptEdit* edit = Edit(d, name);
            edit->setFocus();
            edit->clear();
            QTest::keyClicks(edit, text);
        }
    }

    // Presses Register and waits until the request is answered.
    void Register(COtpRegDlg& d) {
        // The click marks the dialog as registering before it returns, so the wait cannot end too
        // early. If an entry check stops the request, the flag is never set and the wait ends at
        // once.
        QTest::mouseClick(Child<QWidget>(&d, "RegRegisterButton"), Qt::LeftButton);
        EXPECT_TRUE(WaitUntil([&] { return !d.IsRegistering(); }, 20000));
    }

    // The order is login, password, employee number, captcha; the expected lists in the tests
    // follow it.
    std::vector<QString> FieldTexts(COtpRegDlg& d) {
        return {Edit(d, "RegLoginEdit")->text(), Edit(d, "RegPasswordEdit")->text(),
                Edit(d, "RegEmployeeEdit")->text(), Edit(d, "RegCaptchaEdit")->text()};
    }

    // Declared first, so it is set up before every other member and outlives them all. Its Main()
    // records the dialog requests and messages that the tests read back.
    DialogTestEnvironment env;
    test::TempDir m_dir;
    // Seconds the server's clock runs ahead of the real one. Atomic because the test changes it
    // while the server may be reading it.
    std::atomic<std::int64_t> m_serverAhead{0};
    // JPEG bytes the server sends instead of its own drawing, when not empty.
    std::mutex m_pictureLock;
    // Read and written only under m_pictureLock.
    std::string m_picture;
    std::unique_ptr<DevServer> m_server;
    std::shared_ptr<HttpUtil> m_http;
};

TEST_F(RegDialogTest, ControlsCarryTheirTextsLimitsAndPictures) {
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    EXPECT_EQ(d.StatusText(), Text("reg_regStatus"));
    EXPECT_EQ(Child<QLabel>(&d, "RegLoginLabel")->text(), Text("itcode"));
    EXPECT_EQ(Child<QLabel>(&d, "RegPasswordLabel")->text(), Text("reg_password"));
    EXPECT_EQ(Child<QLabel>(&d, "RegEmployeeLabel")->text(), Text("reg_employid"));
    EXPECT_EQ(Child<QLabel>(&d, "RegCaptchaLabel")->text(), Text("reg_captcha"));
    EXPECT_EQ(Child<QLabel>(&d, "RegNoEmployeeLabel")->text(), Text("reg_noEmployid"));
    EXPECT_FALSE(Child<QLabel>(&d, "RegHiddenLabel")->isVisible());

    struct Limit {
        const char* name;
        int maxLength;
        const char* prompt;
        const char* tip;
    };
    // A null tip means the field must have none: the loop then expects an empty string.
    const Limit limits[] = {
        {"RegLoginEdit", 30, "itcode", "reg_itcodeTips"},
        {"RegPasswordEdit", 128, "reg_password", "reg_passwordTips"},
        {"RegEmployeeEdit", 10, "reg_employid", "reg_employidTips"},
        {"RegCaptchaEdit", 4, "reg_captchaTips", nullptr},
    };
    for (const Limit& l : limits) {
        PromptEdit* edit = Edit(d, l.name);
        EXPECT_EQ(edit->maxLength(), l.maxLength) << l.name;
        EXPECT_EQ(edit->Prompt(), Text(l.prompt)) << l.name;
        EXPECT_EQ(edit->Tip(), l.tip ? Text(l.tip) : QString()) << l.name;
        edit->setFocus();
        // Digits are typed because the captcha field accepts nothing else, and 200 of them exceed
        // even the longest limit of 128, so each field must end up exactly full.
        QTest::keyClicks(edit, QString(200, QChar('7')));
        EXPECT_EQ(edit->text().size(), l.maxLength) << l.name;
    }
    EXPECT_EQ(Edit(d, "RegPasswordEdit")->echoMode(), QLineEdit::Password);
    // The captcha takes digits only.
    PromptEdit* captcha = Edit(d, "RegCaptchaEdit");
    captcha->clear();
    // Letters, the dash and the space are dropped one by one. Exactly four digits remain, so the
    // result comes from the digit filter and not from the limit of four.
    QTest::keyClicks(captcha, "1a2-b3 4");
    EXPECT_EQ(captcha->text(), "1234");

    auto* clear = Child<SvgButton>(&d, "RegClearButton");
    auto* reg = Child<SvgButton>(&d, "RegRegisterButton");
    EXPECT_EQ(clear->text(), Text("btnClear"));
    EXPECT_EQ(reg->text(), Text("reg_btnReg"));
    EXPECT_TRUE(clear->HasImage());
    EXPECT_TRUE(reg->HasImage());
    // Clear empties the four fields and leaves the switch, picture and status alone.
    const QImage picture = d.ShownCaptcha();
    // All four fields still hold the text typed above, so finding them empty afterwards shows the
    // button's work.
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(FieldTexts(d), (std::vector<QString>{"", "", "", ""}));
    EXPECT_EQ(d.focusWidget(), Edit(d, "RegLoginEdit"));
    EXPECT_EQ(d.ShownCaptcha(), picture);
    EXPECT_EQ(d.StatusText(), Text("reg_regStatus"));
}

TEST_F(RegDialogTest, EntriesAreCheckedBeforeAnythingIsSent) {
    struct Case {
        const char* login;
        const char* password;
        const char* employee;
        bool noEmployee;
        const char* captcha;
        const char* focused;
        const char* status;
    };
    // Each row has a single fault, mostly one step below what is accepted: a login of 1 character
    // where 2 pass, a password of 5 where 6 pass, a captcha of 3 digits where 4 are needed. The
    // third row also shows that an empty employee number is fine with the switch on; the fourth,
    // that it is not with the switch off.
    const Case cases[] = {
        {"a", "anything-long", "E1024", false, "1234", "RegLoginEdit", "reg_itcodeTips"},
        {"ab", "12345", "E1024", false, "1234", "RegPasswordEdit", "reg_passwordTips"},
        {"ab", "123456", "", true, "123", "RegCaptchaEdit", "err_reg_input_captcha1"},
        {"ab", "123456", "", false, "1234", "RegEmployeeEdit", "reg_employidTips"},
    };
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    auto* toggle = Child<OnOffSwitch>(&d, "RegNoEmployeeSwitch");
    for (const Case& c : cases) {
        // The switch keeps its state from row to row, so it is clicked only when the row wants the
        // other one, here before the third and the fourth. This comes before Fill because the
        // employee field is read-only while the switch is on.
        if (toggle->IsOn() != c.noEmployee) {
            QTest::mouseClick(toggle, Qt::LeftButton);
        }
        Fill(d, c.login, c.password, c.employee, c.captcha);
        QTest::mouseClick(Child<QWidget>(&d, "RegRegisterButton"), Qt::LeftButton);
        // Read straight after the click: a check that fails must stop the registration before it
        // starts, not cancel it later.
        EXPECT_FALSE(d.IsRegistering()) << c.login << "/" << c.password;
        EXPECT_EQ(d.focusWidget(), Child<QWidget>(&d, c.focused)) << c.status;
        EXPECT_EQ(d.StatusText(), Text(c.status));
    }
    // A login that is not well-formed text cannot be sent as UTF-8.
    if (toggle->IsOn()) {
        // The rows above end with the switch off; the guard keeps this part valid if rows are
        // added or reordered.
        QTest::mouseClick(toggle, Qt::LeftButton);
    }
    Fill(d, "", "123456", "E1024", "1234");
    // 0xD83D is the first half of a surrogate pair and "b" cannot be its second half, so the
    // string has no UTF-8 form. It is three units long, so the length check alone would let it
    // through. setText is used because such a string is not something to type key by key.
    Edit(d, "RegLoginEdit")->setText(QString(QChar(u'a')) + QChar(char16_t(0xD83D)) + "b");
    QTest::mouseClick(Child<QWidget>(&d, "RegRegisterButton"), Qt::LeftButton);
    EXPECT_EQ(d.focusWidget(), Edit(d, "RegLoginEdit"));
    EXPECT_EQ(d.StatusText(), Text("reg_itcodeTips"));
    // Covers the whole test: not one of the clicks above, in the table or after it, led to a
    // request.
    EXPECT_FALSE(m_server->LastRequest(kVerifyPath).has_value());
}

// Follows one registration from the typed entries to a sealed key: the server's answer puts the
// key in memory, the set-PIN dialog writes it to disk, and a login with the PIN reads it back.
TEST_F(RegDialogTest, EnterRegistersAndTheSetPinDialogSealsTheKey) {
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    Fill(d, "jdoe", kPassword, "E1024", Answer());
    // Return is pressed in the employee field, not in the last one, to show that a registration
    // does not need the focus to be on the captcha.
    QTest::keyClick(Edit(d, "RegEmployeeEdit"), Qt::Key_Return);
    // These checks come before any wait, so the busy state must already be in place when the key
    // press has been handled.
    EXPECT_TRUE(d.IsRegistering());
    EXPECT_TRUE(test::BusyIndicatorShown());
    EXPECT_FALSE(Edit(d, "RegLoginEdit")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(&d, "RegRegisterButton")->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !d.IsRegistering(); }, 20000));

    const auto requests = env.Main().NextDialogRequests();
    // Exactly one request: a second one would make the main window change dialogs twice.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].nextDlg, DLG_SETPIN);
    EXPECT_EQ(FieldTexts(d), (std::vector<QString>{"", "", "", ""}));
    EXPECT_TRUE(Edit(d, "RegLoginEdit")->isEnabled());
    EXPECT_FALSE(test::BusyIndicatorShown());
    // The key in memory is the one the server derived for this device; nothing is on disk.
    const std::string serverKey = m_server->TokenKey("jdoe", CurrentCredential.deviceId);
    // 32 hexadecimal digits, that is 16 bytes. The check also keeps the comparison below from
    // passing on two empty strings.
    ASSERT_EQ(serverKey.size(), 32u);
    EXPECT_EQ(CurrentCredential.keyHex, serverKey);
    // Until a PIN is chosen the key exists in memory only.
    EXPECT_FALSE(std::filesystem::exists(env.ConfigPath()));
    EXPECT_EQ(Field(m_server->LastFields(kVerifyPath), "employeeNo"), "E1024");

    // The new dialog is given nothing here; it works on the key that the registration left in
    // CurrentCredential.
    CSetPinDlg setPin;
    setPin.show();
    QTest::keyClicks(Child<QWidget>(&setPin, "SetPinEdit"), "Pin-2468");
    QTest::keyClicks(Child<QWidget>(&setPin, "SetPinConfirmEdit"), "Pin-2468");
    QTest::keyClick(Child<QWidget>(&setPin, "SetPinConfirmEdit"), Qt::Key_Return);
    ASSERT_TRUE(std::filesystem::exists(env.ConfigPath()));
    // With the memory emptied, the key found after the login can only have come from the file.
    CurrentCredential.Clear();
    ASSERT_TRUE(LoginWithPin("Pin-2468"));
    EXPECT_EQ(CurrentCredential.keyHex, serverKey);
}

TEST_F(RegDialogTest, SwitchOnSendsAnEmptyEmployeeNumberAndShowsThePopup) {
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    // An employee number is typed first so that turning the switch on has something to remove. The
    // captcha stays empty because its answer is filled in only after the pop-up checks.
    Fill(d, "nobadge", kPassword, "999", "");
    auto* toggle = Child<OnOffSwitch>(&d, "RegNoEmployeeSwitch");
    QTest::mouseClick(toggle, Qt::LeftButton);
    PromptEdit* employee = Edit(d, "RegEmployeeEdit");
    EXPECT_TRUE(employee->text().isEmpty());
    EXPECT_TRUE(employee->isReadOnly());
    // Key presses must have no effect on the read-only field, otherwise a number could be sent
    // although the switch says there is none.
    QTest::keyClicks(employee, "42");
    EXPECT_TRUE(employee->text().isEmpty());

    AutoClosePopup* popup = d.NoEmployeePopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->Title(), Text("reg_btnReg"));
    const QRect frame = d.frameGeometry();
    // The pop-up sits 2 pixels in from the frame's left edge and lower by a fifteenth of the
    // frame's distance from the top, in whole pixels. With the frame's top at 100 that gives 100 +
    // 100 / 15 = 106.
    EXPECT_EQ(popup->pos(), QPoint(frame.left() + 2, frame.top() + frame.top() / 15));
    auto* tips = popup->findChild<CNoEmIdTipsDlg*>();
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->Title(), Text("reg_noEmid_title"));
    EXPECT_EQ(tips->Warning(), Text("reg_noEmid_warn"));
    // Turning the switch off closes the pop-up and frees the field; on again reopens it.
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The pop-up's closing is waited for, and the `popup` and `tips` pointers are not used after
    // this point, since NoEmployeePopup() no longer returns that object.
    EXPECT_TRUE(WaitUntil([&] { return d.NoEmployeePopup() == nullptr; }));
    EXPECT_FALSE(employee->isReadOnly());
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The second pop-up is there as soon as the click returns; the wait that follows allows 9
    // seconds for its six.
    ASSERT_NE(d.NoEmployeePopup(), nullptr);
    // It closes itself after six seconds.
    EXPECT_TRUE(WaitUntil([&] { return d.NoEmployeePopup() == nullptr; }, 9000));

    Edit(d, "RegCaptchaEdit")->setText(QString::fromStdString(Answer()));
    Register(d);
    ASSERT_EQ(env.Main().NextDialogRequests().size(), 1u);
    // Field gives "<missing>" for an absent entry, so this shows that the employee number was
    // sent, and sent empty.
    EXPECT_EQ(Field(m_server->LastFields(kVerifyPath), "employeeNo"), "");
}

TEST_F(RegDialogTest, RefusalsShowTheCatalogueTextClearAllFieldsAndBringANewCaptcha) {
    struct Case {
        const char* login;
        const char* password;
        const char* employee;
        bool rightCaptcha;
        bool expire;
        const char* status;
    };
    // Each row spoils one thing and expects the code for it: unknown login 1, wrong password 2,
    // wrong captcha 3, expired captcha 4, wrong employee number 5. Everything else in the row is
    // right, so no other refusal can come first.
    const Case cases[] = {
        {"nosuchuser", kPassword, "E1024", true, false, "err_1"},
        {"jdoe", "not-the-password", "E1024", true, false, "err_2"},
        {"jdoe", kPassword, "E1024", false, false, "err_3"},
        {"jdoe", kPassword, "E1024", true, true, "err_4"},
        {"jdoe", kPassword, "E9999", true, false, "err_5"},
    };
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    for (const Case& c : cases) {
        // Kept from before the request, so that a later change of session shows that a new captcha
        // has been fetched.
        const std::string session = m_http->SessionId();
        Fill(d, c.login, c.password, c.employee, c.rightCaptcha ? Answer() : WrongAnswer());
        // The answer is typed in normal time, then the server jumps 3600 seconds ahead for the
        // request, so a correct captcha arrives an hour old. The clock goes back once the request
        // is answered.
        m_serverAhead = c.expire ? 3600 : 0;
        Register(d);
        m_serverAhead = 0;
        // Checked before anything else is waited for, because the next captcha replaces this text
        // with the normal one.
        EXPECT_EQ(d.StatusText(), Text(c.status));
        EXPECT_EQ(FieldTexts(d), (std::vector<QString>{"", "", "", ""})) << c.status;
        // Everything is typed again, from the top.
        EXPECT_EQ(d.focusWidget(), Edit(d, "RegLoginEdit")) << c.status;
        EXPECT_TRUE(env.Main().NextDialogRequests().empty());
        // A new picture replaces the answered one and puts the normal text back.
        EXPECT_TRUE(
            WaitUntil([&] { return m_http->SessionId() != session && !d.IsCaptchaBusy(); }));
        EXPECT_TRUE(WaitUntil([&] { return d.StatusText() == Text("reg_regStatus"); }));
    }
}

TEST_F(RegDialogTest, NetworkFailureKeepsLoginPasswordAndEmployeeNumber) {
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    Fill(d, "jdoe", kPassword, "E1024", Answer());
    // The server goes only after Fill has asked it for the captcha's answer. All entries are
    // valid, so the request passes the entry checks and fails on the connection.
    m_server->Stop();
    Register(d);
    EXPECT_EQ(d.StatusText(), Text("err_netConnect"));
    // Unlike a refusal by the server, a failed connection says nothing against the entries, so
    // only the captcha is emptied.
    EXPECT_EQ(FieldTexts(d), (std::vector<QString>{"jdoe", kPassword, "E1024", ""}));
    // The captcha is the one field left to type, so the focus goes there and not to the login as
    // after a refusal.
    EXPECT_EQ(d.focusWidget(), Edit(d, "RegCaptchaEdit"));
    // The new captcha cannot come either: the placeholder and the failure text.
    EXPECT_TRUE(WaitUntil([&] { return d.CaptchaImage().isNull() && !d.IsCaptchaBusy(); }));
    EXPECT_EQ(d.StatusText(), Text("err_netConnect"));
    EXPECT_TRUE(env.Main().NextDialogRequests().empty());
}

TEST_F(RegDialogTest, PlaceholderFirstThenThePictureCentredInItsControl) {
    // The 300 ms wait, together with no events being handled yet, leaves time to look at the
    // placeholder before the picture arrives.
    COtpRegDlg d(Services(300));
    d.show();
    d.StartCaptcha();
    EXPECT_TRUE(d.CaptchaImage().isNull());
    const QImage placeholder = d.ShownCaptcha();
    ASSERT_FALSE(placeholder.isNull());
    auto* control = Child<QLabel>(&d, "RegCaptchaPicture");
    EXPECT_TRUE(control->alignment() & Qt::AlignCenter);
    // 120 x 40, fitted into the control with its proportions kept.
    EXPECT_LE(placeholder.width(), control->width());
    EXPECT_LE(placeholder.height(), control->height());
    // 120 / 40 is 3. The tolerance of 0.2 allows for rounding to whole pixels: 100 x 34, for
    // example, gives 2.94.
    EXPECT_NEAR(double(placeholder.width()) / placeholder.height(), 3.0, 0.2);

    ASSERT_TRUE(WaitUntil([&] { return !d.CaptchaImage().isNull(); }));
    // CaptchaImage() keeps the picture in its received size, while ShownCaptcha() is what the
    // control displays after fitting.
    EXPECT_EQ(d.CaptchaImage().size(), QSize(120, 40));
    EXPECT_NE(d.ShownCaptcha(), placeholder);
}

TEST_F(RegDialogTest, PicturesOfOtherSizesShowUprightDamagedOrOversizedOnesThePlaceholder) {
    COtpRegDlg d(Services(300));
    d.show();
    d.StartCaptcha();
    // Taken before any events run, so this is the placeholder and can be compared with what is
    // shown after each bad picture.
    const QImage placeholder = d.ShownCaptcha();
    ASSERT_TRUE(WaitUntil([&] { return !d.CaptchaImage().isNull() && !d.IsCaptchaBusy(); }));
    auto* picture = Child<QLabel>(&d, "RegCaptchaPicture");

    // An odd width: 121 pixels of three bytes make rows of 363 bytes, which is no multiple of 4.
    // Code that confuses padded and unpadded rows would shear the stripes.
    const std::string wide = test::EncodeJpeg(121, 40, 3, test::StripePicture(121, 40));
    struct Case {
        const char* what;
        std::string jpeg;
        bool shown;
    };
    // Two different sizes are tried against the 20,000 limit. Appending 20,000 zero bytes makes
    // the file itself too long; 200 x 40 x 3 = 24,000 makes the decoded rows too large although
    // the file may be small. 130 x 40 x 3 = 15,600 fits. It comes last to show that a good picture
    // is displayed again after three failures.
    const Case cases[] = {
        {"121 pixels wide", wide, true},
        {"damaged", std::string(wide, 0, wide.size() / 2) + std::string(64, 'x'), false},
        {"over 20,000 bytes", wide + std::string(20000, '\0'), false},
        {"rows over 20,000 bytes", test::EncodeJpeg(200, 40, 3, test::StripePicture(200, 40)),
         false},
        {"130 pixels wide again", test::EncodeJpeg(130, 40, 3, test::StripePicture(130, 40)), true},
    };
    for (const Case& c : cases) {
        {
            // The lock is released at the end of this block, before the click, because the server
            // takes it when it builds the next captcha.
            std::lock_guard<std::mutex> hold(m_pictureLock);
            m_picture = c.jpeg;
        }
        const std::string session = m_http->SessionId();
        QTest::mouseDClick(picture, Qt::LeftButton);
        // The session changes for a bad picture as well, so this wait serves both kinds of row. It
        // also waits for the inputs, since a fetch by double click disables them.
        ASSERT_TRUE(WaitUntil([&] {
            return m_http->SessionId() != session && !d.IsCaptchaBusy() &&
                   Edit(d, "RegLoginEdit")->isEnabled();
        })) << c.what;
        if (c.shown) {
            const QImage image = d.CaptchaImage();
            ASSERT_EQ(image.height(), 40) << c.what;
            std::string why;
            // The pixels are compared with the stripes the picture was made from, which catches a
            // flipped or sheared image that a check of the size would miss. `why` receives the
            // reason for the failure message.
            EXPECT_TRUE(test::ShowsStripePicture(
                image.width(), 40, [&](int x, int y) { return image.pixelColor(x, y); }, why))
                << c.what << ": " << why;
            EXPECT_NE(d.ShownCaptcha(), placeholder) << c.what;
            EXPECT_EQ(d.StatusText(), Text("reg_regStatus")) << c.what;
        } else {
            // A bad picture must also drop the good one before it: leaving that on the screen
            // would invite an answer for a session that is gone.
            EXPECT_TRUE(d.CaptchaImage().isNull()) << c.what;
            EXPECT_EQ(d.ShownCaptcha(), placeholder) << c.what;
            EXPECT_EQ(d.StatusText(), Text("err_netPrase")) << c.what;
        }
    }
}

TEST_F(RegDialogTest, DoubleClickFetchesAtOnceButNotWhileAFetchRuns) {
    test::TraceCollector traces;
    // The first fetch has to be still running when the double click comes, hence the 400 ms wait.
    COtpRegDlg d(Services(400));
    d.show();
    d.StartCaptcha();
    auto* picture = Child<QLabel>(&d, "RegCaptchaPicture");
    ASSERT_TRUE(d.IsCaptchaBusy());
    QTest::mouseDClick(picture, Qt::LeftButton);
    // The two traces tell the outcomes apart: the first is written when the double click is turned
    // down, the second when it starts a fetch.
    EXPECT_TRUE(traces.Contains(u"processCaptchaing..."));
    EXPECT_FALSE(traces.Contains(u"start processCaptcha..."));
    // The running fetch was not asked for by the user, and the refused double click must not turn
    // it into one that blocks the dialog.
    EXPECT_FALSE(test::BusyIndicatorShown());
    EXPECT_TRUE(Edit(d, "RegLoginEdit")->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !d.CaptchaImage().isNull() && !d.IsCaptchaBusy(); }));

    // Idle: a double click fetches at once, busy meanwhile.
    const std::string session = m_http->SessionId();
    // Something has to be in the field for the last check of this test to show that the new
    // picture empties it.
    Edit(d, "RegCaptchaEdit")->setText("9999");
    QTest::mouseDClick(picture, Qt::LeftButton);
    EXPECT_TRUE(traces.Contains(u"start processCaptcha..."));
    EXPECT_TRUE(test::BusyIndicatorShown());
    EXPECT_FALSE(Edit(d, "RegLoginEdit")->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return m_http->SessionId() != session && !d.IsCaptchaBusy(); }));
    // The inputs are waited for on their own, apart from the end of the fetch, before the busy
    // indicator is checked.
    ASSERT_TRUE(WaitUntil([&] { return Edit(d, "RegLoginEdit")->isEnabled(); }));
    EXPECT_FALSE(test::BusyIndicatorShown());
    // Digits typed for the old picture answer nothing any more.
    EXPECT_TRUE(Edit(d, "RegCaptchaEdit")->text().isEmpty());
}

// While a request the user asked for runs (a registration, a captcha by double click),
// nothing that starts a request or changes what it sends can be used; a captcha fetch
// nobody asked for leaves every input usable.
TEST_F(RegDialogTest, InputsWhileARequestRuns) {
    const char* const inputs[] = {"RegLoginEdit",      "RegPasswordEdit",    "RegEmployeeEdit",
                                  "RegCaptchaEdit",    "RegClearButton",     "RegRegisterButton",
                                  "RegCaptchaPicture", "RegNoEmployeeSwitch"};
    // Both lists follow the order of `inputs`, so a new control needs an entry in each. While busy
    // the six fields and buttons are disabled; the picture and the switch stay enabled as widgets.
    const std::vector<bool> usable(std::size(inputs), true);
    const std::vector<bool> busy{false, false, false, false, false, false, true, true};
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    auto enabled = [&] {
        std::vector<bool> states;
        for (const char* name : inputs) {
            states.push_back(Child<QWidget>(&d, name)->isEnabled());
        }
        return states;
    };
    // Comparing the controls as well as the two flags makes sure that one stage has fully ended
    // before the next one begins.
    auto idle = [&] { return !d.IsRegistering() && !d.IsCaptchaBusy() && enabled() == usable; };
    ASSERT_TRUE(WaitUntil(idle));

    // A wrong password keeps the test in this dialog: the request runs its full course, is
    // refused, and a new captcha follows, which `idle` waits for too.
    Fill(d, "jdoe", "not-the-password", "E1024", Answer());
    QTest::mouseClick(Child<QWidget>(&d, "RegRegisterButton"), Qt::LeftButton);
    ASSERT_TRUE(d.IsRegistering());
    EXPECT_EQ(enabled(), busy) << "registering";
    ASSERT_TRUE(WaitUntil(idle, 20000));

    QTest::mouseDClick(Child<QWidget>(&d, "RegCaptchaPicture"), Qt::LeftButton);
    ASSERT_TRUE(d.IsCaptchaBusy());
    EXPECT_EQ(enabled(), busy) << "fetching a captcha asked for";
    ASSERT_TRUE(WaitUntil(idle, 20000));

    // Called directly, this is a fetch without a user's double click, so the controls must stay as
    // they were.
    d.StartCaptcha();
    ASSERT_TRUE(d.IsCaptchaBusy());
    EXPECT_EQ(enabled(), usable) << "fetching a captcha nobody asked for";
    ASSERT_TRUE(WaitUntil(idle, 20000));
}

// A fetch whose picture has reached this process but not the screen still counts as
// running: whoever waits for the dialog to be idle then reads the picture being shown.
TEST_F(RegDialogTest, AFetchStaysBusyUntilItsPictureIsOnTheScreen) {
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    ASSERT_TRUE(WaitUntil([&] { return !d.IsCaptchaBusy(); }));
    // The picture and the session are remembered together: the session shows when the worker has
    // the new captcha, the picture shows that the screen still has the old one.
    const QImage shown = d.CaptchaImage();
    const std::string shownSession = m_http->SessionId();
    d.StartCaptcha();
    // The worker gets the new picture but cannot show it while this thread handles no
    // events; the dialog must stay busy all the while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Plain sleeping instead of WaitUntil, because no events may be handled here: they would let
    // the new picture reach the screen. The deadline ends the loop if the fetch never succeeds.
    while (m_http->SessionId() == shownSession && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(m_http->SessionId(), shownSession);
    // Gives a worker that reports the end too early up to 100 x 5 ms, half a second, to do so; the
    // loop stops as soon as the dialog claims to be idle.
    for (int i = 0; i < 100 && d.IsCaptchaBusy(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(d.IsCaptchaBusy()) << "idle while the old picture is still shown";
    EXPECT_EQ(d.CaptchaImage(), shown);
    // Once events run the new picture is shown and then, only then, the dialog is idle.
    ASSERT_TRUE(WaitUntil([&] { return !d.IsCaptchaBusy(); }));
    // Answer() goes by the client's session, so this registers only if the picture now shown
    // belongs to that same session.
    Fill(d, "jdoe", kPassword, "E1024", Answer());
    Register(d);
    EXPECT_EQ(env.Main().NextDialogRequests().size(), 1u) << d.StatusText().toStdString();
}

TEST_F(RegDialogTest, AnAnswerIsNeverSentWithTheSessionOfAPictureNotYetShown) {
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    const std::string shownSession = m_http->SessionId();
    // The answer fits the picture on the screen now, and becomes outdated as soon as the fetch
    // below changes the session.
    Fill(d, "jdoe", kPassword, "E1024", Answer());
    // A new fetch gets its picture from the server but cannot show it until this thread
    // handles events again.
    d.StartCaptcha();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Sleeps without handling events, so that the client already has the new session while the
    // dialog still shows the old picture.
    while (m_http->SessionId() == shownSession && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(m_http->SessionId(), shownSession);
    d.OnRegister();  // the answer typed for the picture on the screen
    ASSERT_TRUE(WaitUntil([&] { return !d.IsRegistering(); }, 20000));
    // Sending the old digits with the new session could only be refused, so the dialog has to stop
    // by itself before anything goes out.
    EXPECT_FALSE(m_server->LastRequest(kVerifyPath).has_value());
    EXPECT_EQ(d.StatusText(), Text("err_reg_input_captcha1"));
    // Treated like a captcha that was not filled in: the other three entries are kept and only the
    // digits have to be typed again.
    EXPECT_EQ(FieldTexts(d), (std::vector<QString>{"jdoe", kPassword, "E1024", ""}));
    EXPECT_EQ(d.focusWidget(), Edit(d, "RegCaptchaEdit"));
    EXPECT_TRUE(Edit(d, "RegLoginEdit")->isEnabled());

    // Answering the picture now on the screen registers.
    Edit(d, "RegCaptchaEdit")->setText(QString::fromStdString(Answer()));
    Register(d);
    EXPECT_EQ(env.Main().NextDialogRequests().size(), 1u);
}

TEST_F(RegDialogTest, CaptionReleaseFocusesTheFirstFieldThatWouldStopARegistration) {
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    // Login and password are just long enough. The employee number and the two-digit captcha would
    // both stop a registration, and the employee number is the one expected to get the focus, so
    // it is checked before the captcha.
    Fill(d, "ab", "123456", "", "12");
    // Puts the focus somewhere else first, so that its move to the employee field must come from
    // the release.
    Edit(d, "RegLoginEdit")->setFocus();
    const QPoint caption = d.CaptionRect().center();
    QTest::mousePress(&d, Qt::LeftButton, Qt::NoModifier, caption);
    QTest::mouseRelease(&d, Qt::LeftButton, Qt::NoModifier, caption);
    EXPECT_EQ(d.focusWidget(), Edit(d, "RegEmployeeEdit"));
    const auto messages = env.Main().Messages();
    // Only the presence of the message is checked, since a press and release on the caption may
    // send others too.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const test::MainMessage& m) {
        return m.code == iMESSAGE_MOVE_ALLDLG;
    }));
}

TEST_F(RegDialogTest, CloseBoxHidesShowsNothingElseAndClosesThePopup) {
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    // Opens the pop-up, so that there is one to be closed along with the dialog.
    QTest::mouseClick(Child<QWidget>(&d, "RegNoEmployeeSwitch"), Qt::LeftButton);
    ASSERT_NE(d.NoEmployeePopup(), nullptr);
    // The close box is an area of the dialog and not a control of its own, so the click goes to
    // the dialog at that place.
    QTest::mouseClick(&d, Qt::LeftButton, Qt::NoModifier, d.CloseButtonRect().center());
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(WaitUntil([&] { return d.NoEmployeePopup() == nullptr; }));
    const auto requests = env.Main().NextDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The main window is still told, but with no dialog to follow.
    EXPECT_EQ(requests[0].nextDlg, DLG_NONE);
}

TEST_F(RegDialogTest, UpgradeQuestionOnlyWhereThereIsAnUpgradeDialog) {
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    // The queued answer doubles as a probe: a message box that is asked uses it up, so a count
    // still at 1 means no box and a count of 0 means one box.
    MessageBox::SetAutoAnswer(kMsgBoxFirstButton);
    SendMessage(d.Handle(), WM_REG_MESSAGE, 0, iMESSAGE_NEED_UPGRADE);
    EXPECT_EQ(MessageBox::PendingAutoAnswers(), 1);  // no box was asked
    EXPECT_TRUE(env.Main().Messages().empty());

    // The same message is sent again with only this setting changed, so the different outcome is
    // due to the setting alone.
    d.SetUpgradeQuestionEnabled(true);
    SendMessage(d.Handle(), WM_REG_MESSAGE, 0, iMESSAGE_NEED_UPGRADE);
    EXPECT_EQ(MessageBox::PendingAutoAnswers(), 0);
    ASSERT_TRUE(MessageBox::LastShown().has_value());
    EXPECT_EQ(MessageBox::LastShown()->text,
              QString::fromStdU16String(FixtureText("update_check")));
    EXPECT_EQ(MessageBox::LastOwner(), &d);
    const auto messages = env.Main().Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The first button is the one that agrees, and the dialog passes that on to the main window as
    // a single message.
    EXPECT_EQ(messages[0].code, iMESSAGE_SHOW_UPGRADE);
    // The flag must be down again once the box has been answered, or the program would go on
    // believing that one is open.
    EXPECT_FALSE(g_bMsgBoxShown);
}

// The question about a newer version waits 3000 ms after the dialog is shown: on a fake
// timer, nothing is asked before its wait has passed, and the wait asked for is 3000 ms.
TEST_F(RegDialogTest, TheUpgradeQuestionComesAfterItsThreeSeconds) {
    // These four are used by the wait function on the workers' threads, and all are guarded by
    // `lock`. They are declared before the dialog so that they outlive it.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> waits;
    bool passed = false;
    COtpRegDlg::Services services = Services();
    // Every delay of the dialog's workers ends up here, the captcha's as well. Each call notes its
    // length, wakes the test and then blocks until `passed` is set, so time stands still for the
    // workers until the test allows it to go on.
    services.wait = [&](int delayMs) {
        std::unique_lock hold(lock);
        waits.push_back(delayMs);
        changed.notify_all();
        changed.wait(hold, [&] { return passed; });
    };
    COtpRegDlg d(services);
    d.SetUpgradeQuestionEnabled(true);
    d.show();
    MessageBox::SetAutoAnswer(kMsgBoxFirstButton);
    SendMessage(d.Handle(), WM_REG_MESSAGE, 0, iMESSAGE_ASK_UPGRADE_LATER);
    {
        std::unique_lock hold(lock);
        // Looks for 3000 among the recorded waits instead of expecting it first, because other
        // delays may be recorded before it. The worker needs nothing from this thread but the
        // lock, which wait_for releases while it sleeps.
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] {
            return std::find(waits.begin(), waits.end(), 3000) != waits.end();
        })) << "no wait of 3000 ms was asked for";
    }
    // Handles events many times over, so that a question already posted to this thread would be
    // asked now and use up the queued answer.
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(MessageBox::PendingAutoAnswers(), 1) << "asked before the wait had passed";
    {
        std::lock_guard hold(lock);
        // Set under the lock so that no worker can miss it between its test and its sleep. It
        // stays true, so any later wait returns at once.
        passed = true;
        changed.notify_all();
    }
    ASSERT_TRUE(WaitUntil([] { return MessageBox::PendingAutoAnswers() == 0; }));
    ASSERT_TRUE(MessageBox::LastShown().has_value());
    EXPECT_EQ(MessageBox::LastShown()->text,
              QString::fromStdU16String(FixtureText("update_check")));
    // Workers may still be adding to the list, so the lock is needed for reading it.
    std::lock_guard hold(lock);
    // One message must lead to one wait and so to one question.
    EXPECT_EQ(std::count(waits.begin(), waits.end(), 3000), 1);
}

TEST_F(RegDialogTest, LanguageReloadChangesEveryText) {
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    // A directory of its own, so that the catalogue written by SetUp is not overwritten.
    std::filesystem::create_directories(m_dir.path() / "alt");
    test::LoadFixtureCatalogue(m_dir.path() / "alt");
    // The language is changed behind the open dialog's back; ReloadTexts then has to bring the new
    // texts to controls that already exist. A label, a button and the status line stand for the
    // three kinds of text.
    SetLanType("alt");
    d.ReloadTexts();
    EXPECT_EQ(Child<QLabel>(&d, "RegLoginLabel")->text(),
              QString::fromStdU16String(FixtureText("itcode", "alt")));
    EXPECT_EQ(Child<QAbstractButton>(&d, "RegRegisterButton")->text(),
              QString::fromStdU16String(FixtureText("reg_btnReg", "alt")));
    EXPECT_EQ(d.StatusText(), QString::fromStdU16String(FixtureText("reg_regStatus", "alt")));
}

// With the catalogue the program ships, every label shows its whole text in every language,
// in the dialog's own font: a text that does not fit is shortened, never shown smaller.
TEST_F(RegDialogTest, ShippedTextsFitTheirControlsInEveryLanguage) {
    // Taken from the build's output directory, so the program's files must have been put there
    // before this test runs.
    const std::filesystem::path shipped =
        std::filesystem::path(ZOTP_BINARY_DIR) / "bin" / "language.json";
    ASSERT_TRUE(std::filesystem::exists(shipped)) << shipped;
    // Replaces the fixture catalogue from SetUp, whose made-up texts say nothing about the room
    // that real ones need.
    SetCataloguePathForTesting(shipped);
    auto dialog = OpenDialog();
    COtpRegDlg& d = *dialog;
    for (const char* lan : {"eng", "chs"}) {
        SetLanType(lan);
        g_Language.GetShowList(lan);
        d.ReloadTexts();
        for (const char* name : {"RegLoginLabel", "RegPasswordLabel", "RegEmployeeLabel",
                                 "RegCaptchaLabel", "RegNoEmployeeLabel"}) {
            auto* label = Child<QLabel>(&d, name);
            // An empty text would fit any label, so a missing translation has to fail here and not
            // pass the width check.
            ASSERT_FALSE(label->text().isEmpty()) << lan << " " << name;
            // QFontInfo gives the size really used for drawing, not the one asked for. Comparing
            // it with the dialog's own font rules out a label that fits only because its letters
            // were made smaller.
            EXPECT_EQ(QFontInfo(label->font()).pixelSize(),
                      QFontInfo(MakeDialogFont(d.font(), 0)).pixelSize())
                << lan << " " << name;
            // Measures the text in the label's own font, so the width compared is the one it takes
            // on the screen.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                << lan << " " << name << " \"" << label->text().toStdString() << "\"";
        }
    }
}

}  // namespace
}  // namespace zotp
