// The ways into registration under the hidden main window, against the development server
// in this process: a first start without an enrolment, a device check that finds the
// enrolment stale, and a confirmed re-registration from the unlock dialog.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "CaptchaPicture.h"
#include "DevServer.h"
#include "ShellTestDialogs.h"
#include "app/CZentrelOTP64App.h"
#include "app/ProgramDialogs.h"
#include "clock/Clock.h"
#include "enrol/COtpRegDlg.h"
#include "i18n/Language.h"
#include "net/BackgroundRequest.h"
#include "net/HttpUtil.h"
#include "otp/COtpShowDlg.h"
#include "pages/COtpMainDlg.h"
#include "pin/CLoginDlg.h"
#include "pin/PinOperations.h"
#include "platform/DialogBase.h"
#include "platform/MessageBox.h"
#include "platform/PromptEdit.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"

namespace zotp::test {
namespace {

using devserver::DevServer;
using devserver::DevServerOptions;

const char kClientKey[] = "5A5A0F0F1E1E2D2D3C3C4B4B69697878";
const char kLogin[] = "newcomer";
const char kPassword[] = "Newcomer-Passw0rd";
const char kEmployeeNo[] = "E2048";
const char kPin[] = "Pin-13579";

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

class RegistrationFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetShellState();
        CurrentCredential.Clear();
        DevServerOptions options;
        options.dataDir = m_home.path() / "server";
        options.clientKey = kClientKey;
        options.logRequests = false;
        // Every captcha the server hands out is counted.
        options.captchaPicture = [captchas = m_captchas](const std::string& digits) {
            ++*captchas;
            return devserver::MakeCaptchaJpeg(digits);
        };
        m_server = std::make_unique<DevServer>(options);
        ASSERT_TRUE(m_server->Start()) << m_server->ErrorText();
        ASSERT_TRUE(m_server->AddUser(kLogin, kPassword, kEmployeeNo));
        HttpSettings settings;
        settings.host = "localhost";
        settings.port = m_server->Port();
        settings.trustAnchorPem = ReadFileBytes(m_server->CaPemPath());
        settings.connectTimeoutSec = 10;
        settings.readTimeoutSec = 10;
        m_http = std::make_shared<HttpUtil>(settings, kClientKey);
        std::shared_ptr<HttpUtil> http = m_http;
        // The dialogs talk to the development server, and a captcha comes without delay.
        ProgramServices services;
        services.reg.client = [http]() -> HttpUtil& { return *http; };
        services.reg.wait = [](int) {};
        // The program's own device check, counted when the server answered it with a date.
        services.main.deviceCheck = [http, checks = m_datedChecks](std::string& serverKeyCheck,
                                                                   std::string& serverDate) {
            const std::u16string result = http->GetDeviceID(serverKeyCheck, &serverDate);
            if (result == u"OK" && !serverDate.empty()) {
                ++*checks;
            }
            return result;
        };
        m_cancelClient->Set(m_http);
        services.login.cancel = [client = m_cancelClient] { return client->Get()->cancelUser(); };

        MainWindowOptions main;
        main.createDialogs = [services] { return CreateProgramDialogs(services); };
        main.trayAvailable = true;
        m_main = std::make_unique<CZentrelOTP64Dlg>(std::move(main));
        ASSERT_TRUE(m_main->OnInitDialog());
    }

    void TearDown() override {
        EXPECT_TRUE(WaitFor([] { return BackgroundRequest::InFlight() == 0; }));
        m_main.reset();
        m_server->Stop();
        CurrentCredential.Clear();
        ResetShellState();
    }

    void ShowFromTray() {
        SendMessage(m_main->Handle(), WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);
    }
    DialogBase* Dialog(int index) { return m_main->Dialogs()[index].window.get(); }
    COtpRegDlg* Reg() { return static_cast<COtpRegDlg*>(Dialog(DLG_REG)); }
    PromptEdit* Edit(int index, const char* name) {
        return Dialog(index)->findChild<PromptEdit*>(QString::fromLatin1(name));
    }
    void Type(int index, const char* name, const std::string& text) {
        PromptEdit* edit = Edit(index, name);
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
    std::filesystem::path ConfigPath() const {
        return m_home.path() / "data" / "Zentrel" / "ZentrelOTP64" / "config.json";
    }

    // The registration dialog is visible: register, set the PIN and reach the codes.
    void RegisterAndSetPin() {
        ASSERT_TRUE(Dialog(DLG_REG)->isVisible());
        ASSERT_TRUE(
            WaitFor([&] { return !Reg()->CaptchaImage().isNull() && !Reg()->IsCaptchaBusy(); }));
        Type(DLG_REG, "RegLoginEdit", kLogin);
        Type(DLG_REG, "RegPasswordEdit", kPassword);
        Type(DLG_REG, "RegEmployeeEdit", kEmployeeNo);
        Type(DLG_REG, "RegCaptchaEdit", m_server->CaptchaAnswer(m_http->SessionId()));
        QTest::keyClick(Edit(DLG_REG, "RegCaptchaEdit"), Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return Dialog(DLG_SETPIN)->isVisible(); }))
            << Reg()->StatusText().toStdString();
        EXPECT_FALSE(Dialog(DLG_REG)->isVisible());
        Type(DLG_SETPIN, "SetPinEdit", kPin);
        Type(DLG_SETPIN, "SetPinConfirmEdit", kPin);
        QTest::keyClick(Edit(DLG_SETPIN, "SetPinConfirmEdit"), Qt::Key_Return);
        ASSERT_TRUE(Dialog(DLG_OTPMAIN)->isVisible());
        EXPECT_EQ(g_iCurDlg, DLG_OTPMAIN);
        ASSERT_TRUE(std::filesystem::exists(ConfigPath()));
    }

    // Log out and unlock again, which starts the device check.
    void Unlock() {
        RequestNextDialog(DLG_LOGIN);
        ASSERT_TRUE(Dialog(DLG_LOGIN)->isVisible());
        Type(DLG_LOGIN, kLoginPinFieldName, kPin);
        QTest::keyClick(Edit(DLG_LOGIN, kLoginPinFieldName), Qt::Key_Return);
        ASSERT_TRUE(Dialog(DLG_OTPMAIN)->isVisible());
    }

    TempDir m_home;
    ScopedEnv m_data{"XDG_DATA_HOME", (m_home.path() / "data").string()};
    ScopedEnv m_config{"XDG_CONFIG_HOME", (m_home.path() / "config").string()};
    ScopedEnv m_homeEnv{"HOME", m_home.path().string()};
    std::unique_ptr<DevServer> m_server;
    std::shared_ptr<HttpUtil> m_http;
    std::shared_ptr<std::atomic<int>> m_captchas = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> m_datedChecks = std::make_shared<std::atomic<int>>(0);
    // The client the unlock dialog cancels the enrolment through; a test may switch it.
    struct SwitchableClient {
        std::mutex lock;
        std::shared_ptr<HttpUtil> http;
        void Set(std::shared_ptr<HttpUtil> to) {
            std::lock_guard<std::mutex> hold(lock);
            http = std::move(to);
        }
        std::shared_ptr<HttpUtil> Get() {
            std::lock_guard<std::mutex> hold(lock);
            return http;
        }
    };
    std::shared_ptr<SwitchableClient> m_cancelClient = std::make_shared<SwitchableClient>();
    std::unique_ptr<CZentrelOTP64Dlg> m_main;
};

// Each showing of the registration dialog fetches one captcha, the first showing (which
// makes the dialog) as well.
TEST_F(RegistrationFlowTest, EachShowingOfTheRegistrationDialogFetchesOneCaptcha) {
    for (int showing = 1; showing <= 2; ++showing) {
        ShowFromTray();
        ASSERT_TRUE(Dialog(DLG_REG)->isVisible());
        ASSERT_TRUE(WaitFor([&] {
            return !Reg()->CaptchaImage().isNull() && !Reg()->IsCaptchaBusy() &&
                   BackgroundRequest::InFlight() == 0;
        }));
        EXPECT_EQ(m_captchas->load(), showing);
        // The close box hides it; the tray shows it again.
        QTest::mouseClick(Reg(), Qt::LeftButton, {}, Reg()->CloseButtonRect().center());
        ASSERT_FALSE(Dialog(DLG_REG)->isVisible());
    }
}

TEST_F(RegistrationFlowTest, FirstShowWithoutEnrolmentRegistersAndTheStoredKeyOpens) {
    ASSERT_FALSE(std::filesystem::exists(ConfigPath()));
    ShowFromTray();
    RegisterAndSetPin();
    const std::string serverKey = m_server->TokenKey(kLogin, CurrentCredential.deviceId);
    ASSERT_EQ(serverKey.size(), 32u);
    EXPECT_EQ(CurrentCredential.keyHex, serverKey);
    CurrentCredential.Clear();
    ASSERT_TRUE(LoginWithPin(kPin));
    EXPECT_EQ(CurrentCredential.keyHex, serverKey);
}

TEST_F(RegistrationFlowTest, StaleEnrolmentAnsweredYesLeadsToRegistrationNoKeepsTheCodes) {
    ShowFromTray();
    RegisterAndSetPin();
    ASSERT_TRUE(m_server->MakeEnrolmentStale(kLogin));

    MessageBox::SetAutoAnswer(MessageBox::kSecondButton);
    Unlock();
    ASSERT_TRUE(WaitFor([] { return MessageBox::PendingAutoAnswers() == 0; }));
    ASSERT_TRUE(WaitFor([] { return BackgroundRequest::InFlight() == 0; }));
    ASSERT_TRUE(MessageBox::LastShown().has_value());
    EXPECT_EQ(MessageBox::LastShown()->text,
              QString::fromStdU16String(GetLanguageText("alert_reReg1")));
    EXPECT_TRUE(Dialog(DLG_OTPMAIN)->isVisible());
    EXPECT_TRUE(std::filesystem::exists(ConfigPath()));
    EXPECT_FALSE(g_bMsgBoxShown);

    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    Unlock();
    ASSERT_TRUE(WaitFor([&] { return Dialog(DLG_REG)->isVisible(); }));
    EXPECT_FALSE(Dialog(DLG_OTPMAIN)->isVisible());
    EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
    EXPECT_EQ(g_iCurDlg, DLG_REG);
    // And the PC registers again from there.
    RegisterAndSetPin();
}

TEST_F(RegistrationFlowTest, ConfirmedReRegistrationNeedsTheServer) {
    ShowFromTray();
    RegisterAndSetPin();
    RequestNextDialog(DLG_LOGIN);
    QWidget* link = Dialog(DLG_LOGIN)->findChild<QWidget*>("LoginReRegisterLink");
    ASSERT_NE(link, nullptr);

    // Without the server the enrolment stays and the unlock dialog says why.
    HttpSettings nowhere;
    nowhere.host = "localhost";
    nowhere.port = 1;  // nothing listens there
    nowhere.trustAnchorPem = ReadFileBytes(m_server->CaPemPath());
    nowhere.connectTimeoutSec = 10;
    auto offline = std::make_shared<HttpUtil>(nowhere, kClientKey);
    m_cancelClient->Set(offline);
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return link->isEnabled(); }));
    EXPECT_EQ(Dialog(DLG_LOGIN)->StatusText(),
              QString::fromStdU16String(GetLanguageText("err_netConnect")));
    EXPECT_TRUE(std::filesystem::exists(ConfigPath()));
    EXPECT_TRUE(Dialog(DLG_LOGIN)->isVisible());

    // With the server's agreement the enrolment goes and registration follows.
    m_cancelClient->Set(m_http);
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Dialog(DLG_REG)->isVisible(); }));
    EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}

// The development server's clock is shifted against this PC's (both stand still, so no
// second passes between the answer's Date and its reading); after each unlock the OTP page
// says how far off this PC's clock is once the two are more than 30 seconds apart.
TEST_F(RegistrationFlowTest, UnlockWarnsOfAClockFarFromTheServers) {
    FixedClock pc(1765800000);
    SetClock(&pc);
    // Both clocks go back to the system's however the test ends.
    struct Restore {
        DevServer* server;
        ~Restore() {
            server->SetClock(nullptr);
            SetClock(nullptr);
        }
    } restore{m_server.get()};
    std::shared_ptr<std::atomic<std::int64_t>> shift =
        std::make_shared<std::atomic<std::int64_t>>(0);
    m_server->SetClock([&pc, shift] { return pc.UtcSeconds() + shift->load(); });
    ShowFromTray();
    RegisterAndSetPin();
    auto* main = static_cast<COtpMainDlg*>(Dialog(DLG_OTPMAIN));
    const std::shared_ptr<std::atomic<int>> checks = m_datedChecks;
    auto text = [](const char* key) { return QString::fromStdU16String(GetLanguageText(key)); };
    const QString s = " " + text("tab_clockSecond");
    const struct {
        std::int64_t serverShift;
        QString status;  // empty: no warning
    } cases[] = {
        {0, ""},
        {29, ""},
        {-29, ""},
        {31, text("tab_clockSlow").replace("%1", "31" + s)},
        {-31, text("tab_clockFast").replace("%1", "31" + s)},
        {3725, text("tab_clockSlow")
                   .replace("%1", "1 " + text("tab_clockHour") + " 2 " + text("tab_clockMinute"))},
        {-30, ""},  // and a warning from the unlock before goes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverShift);
        shift->store(c.serverShift);
        const int before = checks->load();
        Unlock();
        ASSERT_TRUE(WaitFor([] { return BackgroundRequest::InFlight() == 0; }));
        ASSERT_EQ(checks->load(), before + 1) << "one device check per unlock, answered";
        EXPECT_EQ(main->OtpPage()->StatusText(), c.status);
    }
}

}  // namespace
}  // namespace zotp::test
