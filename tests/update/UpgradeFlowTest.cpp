// The upgrade under the hidden main window, offscreen, against the development server in
// this process: the start-up check and the unlock dialog's question, the tray command with
// 304 and 308, the steps of a good installer and of refused ones, a download without a
// length, and quitting while a download or an installer runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "DevServer.h"
#include "InstallerSigner.h"
#include "OtpService.h"
#include "ShellTestDialogs.h"
#include "TestPki.h"
#include "TlsRecorder.h"
#include "app/CZentrelOTP64App.h"
#include "app/ProgramDialogs.h"
#include "enrol/COtpRegDlg.h"
#include "i18n/Language.h"
#include "net/BackgroundRequest.h"
#include "net/HttpUtil.h"
#include "pages/COtpMainDlg.h"
#include "pin/PinOperations.h"
#include "platform/AnimationStrip.h"
#include "platform/CircularGauge.h"
#include "platform/MessageBox.h"
#include "platform/MessageLoop.h"
#include "shell/ShellGlobals.h"
#include "storage/CurrentCredential.h"
#include "storage/DataFolders.h"
#include "update/CUpgradeDlg.h"
#include "update/UpgradeThreads.h"

namespace zotp::test {
namespace {

using devserver::DevServer;
using Steps = std::vector<int>;

// qWaitFor keeps processing events while it polls, so results that worker threads post to the
// dialogs are delivered during the wait. It returns false after 20 seconds by default, and the
// callers assert on that.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 20000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// Each test gets its own home folder, development server and program. The hooks installed by SetUp
// read the fixture's members when they are called, so a test can change m_urlOverride,
// m_serverAnchor or m_readTimeoutSec after the program has started, and the next click uses the
// new value.
class UpgradeFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetShellState();
        devserver::DevServerOptions options;
        options.dataDir = m_home.path() / "server";
        options.logRequests = false;
        m_server = std::make_unique<DevServer>(options);
        ASSERT_TRUE(m_server->Start()) << m_server->ErrorText();
        HttpSettings settings;
        settings.host = "localhost";
        settings.port = m_server->Port();
        settings.trustAnchorPem = ReadFileBytes(m_server->CaPemPath());
        settings.connectTimeoutSec = 10;
        settings.readTimeoutSec = 10;
        auto http = std::make_shared<HttpUtil>(settings, "00112233445566778899AABBCCDDEEFF");
        m_http = http;
        // The hook holds its own shared_ptr to the client, so a check running on a worker thread
        // does not depend on m_http staying set.
        SetGetVersionForTesting([http](std::string& newest, std::string& url) {
            return http->GetVersion(newest, url);
        });
        SetVersionCheckDelayForTesting(0);
        SetUpdatePolicyForTesting(UpdatePolicy::Self);  // whatever this machine's file says
        m_signingAnchor = ReadFileBytes(m_server->CodeSigningCaPath());
        m_serverAnchor = settings.trustAnchorPem;
        // Called for each download, with the offer from the last version check. It captures the
        // fixture itself, so TearDown has to remove it before the fixture goes away.
        SetUpgradeJobForTesting([this](const UpgradeOffer& offer) {
            UpgradeJob job;
            // An empty override means the address the server announced. Tests set it to send the
            // download elsewhere while the version check still goes to the development server.
            job.url = m_urlOverride.empty() ? offer.url : m_urlOverride;
            job.announcedVersion = offer.version;
            job.ownVersion = GetOwnFileVersion();
            // Two separate anchors: this one is for the installer's signature, the next for the
            // TLS connection of the download. A test can swap the second and still have the
            // installer accepted.
            job.signingAnchorPem = m_signingAnchor;
            job.serverAnchorPem = m_serverAnchor;
            job.targetPath = GetCommonDataFilePath(kInstallerFileName);
            job.limits.connectTimeoutSec = 5;
            job.limits.readTimeoutSec = m_readTimeoutSec;
            return job;
        });
        m_record = m_home.path() / "installer-record.txt";
        // Every run of the script appends one line to the record, so the number of newlines is the
        // number of runs, and a missing file means that it has not run.
        m_installer = "#!/bin/sh\necho \"ran $0\" >> '" + m_record.string() + "'\n";

        // An enrolment, so the first show is the unlock dialog.
        CurrentCredential.keyHex = "00112233445566778899AABBCCDDEEFF";
        CurrentCredential.itCode = "tester";
        CurrentCredential.deviceId = "8888" + std::string(36, 'A');
        ASSERT_TRUE(SetPin("123456"));
        // Emptying the credential after SetPin makes the program start with nothing in memory, so
        // it has to find the enrolment in the stored data.
        CurrentCredential.Clear();
    }

    void TearDown() override {
        // Wait first: a request still in flight may use the hooks, the server or the main window,
        // which are taken away below. EXPECT rather than ASSERT lets the rest of the clean-up run
        // even after a timeout.
        EXPECT_TRUE(WaitFor([] { return BackgroundRequest::InFlight() == 0; }));
        m_main.reset();
        SetGetVersionForTesting(nullptr);
        SetVersionCheckDelayForTesting(std::nullopt);
        SetUpgradeJobForTesting(nullptr);
        SetUpdatePolicyForTesting(std::nullopt);
        m_server->Stop();
        CurrentCredential.Clear();
        ResetShellState();
    }

    void StartProgram(bool versionCheck) {
        MainWindowOptions options;
        // m_services is copied here, so a test that changes the services must do it before calling
        // StartProgram.
        options.createDialogs = [services = m_services] { return CreateProgramDialogs(services); };
        options.trayAvailable = true;
        // Without the start-up check nothing sets g_bNeedUpgrade by itself, and the tests that use
        // the tray command start from a known state.
        if (versionCheck) {
            options.startVersionCheck = StartVersionCheckThread;
        }
        m_main = std::make_unique<CZentrelOTP64Dlg>(std::move(options));
        ASSERT_TRUE(m_main->OnInitDialog());
    }

    // Writes the payload to a file, has the server publish it as the given version and returns the
    // published bytes. These differ from the payload, because the installer is signed on the way.
    // Publishing also changes the version the server announces.
    std::string Publish(const std::string& version, const std::string& payload) {
        const auto source = m_home.path() / "setup.sh";
        WriteFileBytes(source, payload);
        std::string path;
        EXPECT_TRUE(m_server->PublishInstaller(source, version, path)) << m_server->ErrorText();
        m_published =
            m_home.path() / "server" / "downloads" / ("ZentrelOtp64SetUp-" + version + ".bin");
        return ReadFileBytes(m_published);
    }

    // Tests look at the outcome straight after this call, so they count on the message having been
    // handled when it returns.
    void Send(unsigned msg, uintptr_t wParam, intptr_t lParam) {
        SendMessage(m_main->Handle(), msg, wParam, lParam);
    }
    CUpgradeDlg* Upgrade() {
        return static_cast<CUpgradeDlg*>(m_main->Dialogs().upgrade.dialog.window.get());
    }
    DialogBase* Dialog(int index) { return m_main->Dialogs()[index].window.get(); }
    // Found by object name, so renaming the child in the dialog makes this return null and breaks
    // the tests that use it.
    CircularGauge* Gauge() { return Upgrade()->findChild<CircularGauge*>("UpgradeGauge"); }
    AnimationStrip* Animation() {
        return Upgrade()->findChild<AnimationStrip*>("UpgradeAnimation");
    }
    QString Text(const std::u16string& text) { return QString::fromStdU16String(text); }
    // The upgrade texts are loaded by the upgrade dialog, which is made at its first showing.
    const UpgradeTexts& Texts() {
        // Loading here lets a test name an expected text before the dialog has been shown, as in
        // TrayUpgrade(Text(Texts().update_check2)), where the argument is worked out before the
        // command is sent.
        g_Language.LoadUpgradeTexts();
        return g_Language.m_upgrade;
    }
    std::string Record() const {
        return std::filesystem::exists(m_record) ? ReadFileBytes(m_record) : std::string();
    }
    // Pass the number of steps seen before a click as after, so that an earlier attempt's last
    // step does not count. With {1, 3, 4, 5} already shown and after = 4, the answer stays false
    // until a fifth step arrives, although the list ends with 5. The size check also keeps back()
    // off an empty list.
    bool StepsEndWith(int step, std::size_t after = 0) {
        return Upgrade()->StepsShown().size() > after && Upgrade()->StepsShown().back() == step;
    }
    // Clicks through a real mouse event and checks that the gauge emitted its signal, so a click
    // that went nowhere fails here and not as a timeout later.
    void ClickGauge() {
        ASSERT_TRUE(Gauge()->isEnabled());
        bool clicked = false;
        const auto connection =
            QObject::connect(Gauge(), &CircularGauge::clicked, [&clicked] { clicked = true; });
        QTest::mouseClick(Gauge(), Qt::LeftButton);
        // The lambda refers to a local variable, so the connection must not outlive this function.
        QObject::disconnect(connection);
        ASSERT_TRUE(clicked);
    }
    // The tray's upgrade command, waiting for the check's answer.
    void TrayUpgrade(const QString& expectedStatus) {
        Send(kWmCommand, ID_TRAY_UPGRADE, 0);
        ASSERT_TRUE(Upgrade()->isVisible());
        ASSERT_TRUE(WaitFor([&] {
            // The text alone is not enough: after two checks with the same answer it may be left
            // over from the first, so the animation must have stopped as well.
            return !Animation()->IsRunning() && Upgrade()->StatusText() == expectedStatus;
        })) << Upgrade()->StatusText().toStdString();
    }

    // Declared first because the environment settings below are built from its path. Members are
    // destroyed in reverse order, so the folder outlasts them and the server.
    TempDir m_home;
    // These three variables move the program's data, settings and home into the temporary folder,
    // away from the files of the user who runs the tests.
    ScopedEnv m_data{"XDG_DATA_HOME", (m_home.path() / "data").string()};
    ScopedEnv m_config{"XDG_CONFIG_HOME", (m_home.path() / "config").string()};
    ScopedEnv m_homeEnv{"HOME", m_home.path().string()};
    std::unique_ptr<DevServer> m_server;
    std::shared_ptr<HttpUtil> m_http;
    ProgramServices m_services;
    std::unique_ptr<CZentrelOTP64Dlg> m_main;
    std::string m_signingAnchor;
    std::string m_serverAnchor;
    std::string m_urlOverride;
    int m_readTimeoutSec = 10;
    std::filesystem::path m_record;
    std::filesystem::path m_published;
    std::string m_installer;
};

TEST_F(UpgradeFlowTest, StartUpCheckOffersAtUnlockAndYesInstallsThroughEveryStep) {
    const std::string file = Publish("2.0.10", m_installer);  // 2.0.10 > 2.0.2 as numbers
    StartProgram(true);
    // The unlock dialog asks its question when this flag is set, so the double click has to wait
    // for the start-up check to finish.
    ASSERT_TRUE(WaitFor([] { return g_bNeedUpgrade; }));

    // The answer is queued before the message is sent, because the box opens and is answered while
    // the double click is being handled.
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);
    ASSERT_TRUE(MessageBox::LastShown().has_value());
    EXPECT_EQ(MessageBox::LastShown()->text, Text(GetLanguageText("update_check")));
    EXPECT_TRUE(Upgrade()->isVisible());
    EXPECT_FALSE(Dialog(DLG_LOGIN)->isVisible());
    EXPECT_FALSE(g_bMsgBoxShown);

    ASSERT_TRUE(WaitFor([&] { return StepsEndWith(10); }));
    // Comparing the whole list also shows that neither step 2, a failed transport, nor step 5, a
    // refused installer, was reported on the way.
    EXPECT_EQ(Upgrade()->StepsShown(), (Steps{1, 3, 4, 6, 7, 9, 10}));
    EXPECT_EQ(Upgrade()->StatusText(), Text(Texts().update9));
    EXPECT_EQ(Gauge()->Label(), Text(Texts().update_guage9));
    EXPECT_EQ(Gauge()->Value(), 100);
    EXPECT_EQ(Gauge()->ValueText(), QStringLiteral("100%"));
    EXPECT_FALSE(Gauge()->isEnabled());
    EXPECT_FALSE(Animation()->IsRunning());
    EXPECT_FALSE(g_bNeedUpgrade);
    const std::string record = Record();
    // One line in the record means the installer ran exactly once.
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << record;

    // The close box brings the unlock dialog back, which asks no more.
    QTest::mouseClick(Upgrade(), Qt::LeftButton, {}, Upgrade()->CloseButtonRect().center());
    EXPECT_FALSE(Upgrade()->isVisible());
    EXPECT_TRUE(Dialog(DLG_LOGIN)->isVisible());
    EXPECT_EQ(MessageBox::PendingAutoAnswers(), 0);
    // The queued answer serves as a probe: a question would use it up and leave 0, so a count
    // still at 1 means that no box was opened. It is cleared afterwards so that it cannot answer a
    // box in a later test.
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    RequestNextDialog(DLG_LOGIN);
    EXPECT_EQ(MessageBox::PendingAutoAnswers(), 1);
    MessageBox::ClearAutoAnswers();
}

TEST_F(UpgradeFlowTest, RegistrationDialogAsksAfterItsDelayAndYesInstalls) {
    // Without the stored enrolment the first show is the registration dialog. The file has to go
    // before the program starts.
    std::filesystem::remove(GetLocalDataFolder() + "config.json");
    // The registration dialog talks to the development server and fetches its captcha at
    // once; the upgrade question keeps its real delay.
    m_services.reg.client = [http = m_http]() -> HttpUtil& { return *http; };
    // Skips the captcha delay alone; any other delay is really slept on the calling thread.
    m_services.reg.wait = [](int delayMs) {
        if (delayMs != COtpRegDlg::kCaptchaDelayMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        }
    };
    Publish("2.0.10", m_installer);
    StartProgram(true);
    ASSERT_TRUE(WaitFor([] { return g_bNeedUpgrade; }));
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);
    EXPECT_TRUE(Dialog(DLG_REG)->isVisible());
    // The answer is still unused right after the dialog appears, so the question has not been
    // asked yet.
    EXPECT_EQ(MessageBox::PendingAutoAnswers(), 1);  // asked only after a while
    ASSERT_TRUE(WaitFor([&] { return Upgrade()->isVisible(); }));
    EXPECT_EQ(MessageBox::LastShown()->text, Text(GetLanguageText("update_check")));
    EXPECT_FALSE(Dialog(DLG_REG)->isVisible());
    ASSERT_TRUE(WaitFor([&] { return StepsEndWith(10); }));
    EXPECT_EQ(Upgrade()->StepsShown(), (Steps{1, 3, 4, 6, 7, 9, 10}));
    EXPECT_NE(Record(), "");
}

TEST_F(UpgradeFlowTest, NoAnswerToTheQuestionLeavesTheUnlockDialog) {
    Publish("2.0.10", m_installer);
    StartProgram(true);
    ASSERT_TRUE(WaitFor([] { return g_bNeedUpgrade; }));
    MessageBox::SetAutoAnswer(MessageBox::kSecondButton);
    Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);
    EXPECT_TRUE(Dialog(DLG_LOGIN)->isVisible());
    EXPECT_FALSE(Upgrade()->isVisible());
    // No step at all means that the download was not even begun.
    EXPECT_TRUE(Upgrade()->StepsShown().empty());
}

TEST_F(UpgradeFlowTest, TrayCommandSaysUpToDateThenOffersANewerVersion) {
    // This address has no installer behind it, and needs none, since a version that is not newer
    // is not offered for download.
    m_server->Announce("2.0.2", "https://localhost/none");  // the running version
    StartProgram(false);
    TrayUpgrade(Text(Texts().update_check2));  // 308
    EXPECT_FALSE(Gauge()->isEnabled());
    EXPECT_EQ(Gauge()->ValueText(), Text(Texts().update_restart1));
    EXPECT_EQ(Gauge()->Label(), Text(Texts().update_restart2));

    m_server->Announce("2.0.1", "https://localhost/none");  // older: never offered
    TrayUpgrade(Text(Texts().update_check2));

    Publish("2.0.10", m_installer);
    TrayUpgrade(Text(Texts().update_check1));  // 304
    EXPECT_TRUE(Gauge()->isEnabled());
    EXPECT_FALSE(g_bNeedUpgrade);  // only the start-up check sets it
    ClickGauge();
    // The gauge goes off with the click, so a second click cannot start another download while the
    // first runs.
    EXPECT_FALSE(Gauge()->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return StepsEndWith(10); }));
    EXPECT_EQ(Upgrade()->StepsShown(), (Steps{1, 3, 4, 6, 7, 9, 10}));
    EXPECT_NE(Record(), "");
}

TEST_F(UpgradeFlowTest, RepeatedTrayCommandsRunOneCheckAtATime) {
    m_server->Announce("2.0.2", "https://localhost/none");  // the running version
    // A server that holds each version check until the test lets it answer.
    std::mutex lock;
    std::condition_variable changed;
    int asked = 0;
    int running = 0;
    int mostAtOnce = 0;
    bool answer = false;
    const std::shared_ptr<HttpUtil> http = m_http;
    // Runs on worker threads and uses this test's locals by reference, so a check must have left
    // it before the test returns.
    SetGetVersionForTesting([&, http](std::string& newest, std::string& url) {
        {
            std::unique_lock hold(lock);
            ++asked;
            // Two overlapping checks would raise running to 2, and mostAtOnce keeps that peak even
            // after both have finished.
            mostAtOnce = std::max(mostAtOnce, ++running);
            changed.notify_all();
            // Waiting gives up the lock, so a second check could still enter and be counted while
            // the first is held here.
            changed.wait(hold, [&] { return answer; });
            --running;
        }
        // The real request is made after the lock is released, so the test thread does not have to
        // wait for the network.
        return http->GetVersion(newest, url);
    });
    StartProgram(false);
    for (int i = 0; i < 5; ++i) {
        Send(kWmCommand, ID_TRAY_UPGRADE, 0);
        QCoreApplication::processEvents();
    }
    {
        std::unique_lock hold(lock);
        // Makes sure the first check is being held before the test looks for a second one.
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return asked > 0; }));
    }
    // With the first check held, these rounds give the repeated commands a chance to start another
    // one, which would then show up in asked.
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(Upgrade()->isVisible());
    EXPECT_TRUE(Animation()->IsRunning());
    {
        std::lock_guard hold(lock);
        answer = true;
        changed.notify_all();
    }
    ASSERT_TRUE(WaitFor([&] {
        return !Animation()->IsRunning() && Upgrade()->StatusText() == Text(Texts().update_check2);
    }));
    // Counting waits until no request is left, so that a late second check would be included.
    ASSERT_TRUE(WaitFor([] { return BackgroundRequest::InFlight() == 0; }));
    {
        std::lock_guard hold(lock);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(mostAtOnce, 1);
    }
    // Once it has answered, the next command asks again.
    TrayUpgrade(Text(Texts().update_check2));
    // answer is still true, so the second check passed through without being held.
    std::lock_guard hold(lock);
    EXPECT_EQ(asked, 2);
}

TEST_F(UpgradeFlowTest, TrayCommandShowsTheServersRefusal) {
    StartProgram(false);
    // With the server stopped the version check gets no answer, so the dialog must show some
    // failure text. The test does not fix its wording, just that it is neither of the two normal
    // results.
    m_server->Stop();
    Send(kWmCommand, ID_TRAY_UPGRADE, 0);
    ASSERT_TRUE(WaitFor([&] { return !Animation()->IsRunning(); }));
    EXPECT_FALSE(Upgrade()->StatusText().isEmpty());
    EXPECT_NE(Upgrade()->StatusText(), Text(Texts().update_check1));
    EXPECT_NE(Upgrade()->StatusText(), Text(Texts().update_check2));
    EXPECT_FALSE(Gauge()->isEnabled());
}

TEST_F(UpgradeFlowTest, RefusedInstallersStopAtStepFiveAndAClickRetries) {
    const std::string good = Publish("2.0.10", m_installer);
    StartProgram(false);
    TrayUpgrade(Text(Texts().update_check1));

    std::string tampered = good;  // a changed byte
    // The position is looked up in the plain script but used in the signed bytes, which relies on
    // the script standing at their front. Changing "ran" to "Ran" keeps the length the same.
    tampered[m_installer.find("ran")] = 'R';
    // A properly signed installer of a lower version. Publishing it also changes the announced
    // version, but the dialog keeps the offer of 2.0.10 it got from the tray command above, so the
    // clicks still fetch that file.
    std::string older = Publish("2.0.1", m_installer);
    std::string unsigned_ = m_installer;
    for (const std::string* bytes : {&tampered, &older, &unsigned_}) {
        // Overwrites the served file directly instead of publishing again, which would sign the
        // bytes anew.
        WriteFileBytes(m_home.path() / "server" / "downloads" / "ZentrelOtp64SetUp-2.0.10.bin",
                       *bytes);
        const std::size_t before = Upgrade()->StepsShown().size();
        ClickGauge();
        ASSERT_TRUE(WaitFor([&] { return StepsEndWith(5, before); }));
        // Compares the steps of this attempt alone, since the dialog's list keeps growing from one
        // try to the next.
        EXPECT_EQ(Steps(Upgrade()->StepsShown().begin() + before, Upgrade()->StepsShown().end()),
                  (Steps{1, 3, 4, 5}));
        EXPECT_EQ(Upgrade()->StatusText(), Text(Texts().update5));
        EXPECT_TRUE(Gauge()->isEnabled());  // ready for another try
        EXPECT_EQ(Gauge()->Label(), Text(Texts().update_restart2));
        EXPECT_FALSE(Animation()->IsRunning());
    }
    EXPECT_EQ(Record(), "");

    // A transport failure is step 2, and again a click retries.
    m_urlOverride = "http://localhost:" + std::to_string(m_server->Port()) +
                    "/otp/download/ZentrelOtp64SetUp-2.0.10.bin";
    const std::size_t before = Upgrade()->StepsShown().size();
    // The override uses plain http on the server's port, so the attempt fails before there is an
    // installer to judge, giving step 2 and not step 5.
    ClickGauge();
    ASSERT_TRUE(WaitFor([&] { return StepsEndWith(2, before); }));
    EXPECT_EQ(Upgrade()->StatusText(), Text(Texts().update2));
    EXPECT_TRUE(Gauge()->isEnabled());

    m_urlOverride.clear();
    WriteFileBytes(m_home.path() / "server" / "downloads" / "ZentrelOtp64SetUp-2.0.10.bin", good);
    ClickGauge();
    // No starting count is needed here: the list ends with 2 from the last attempt, so a 10 at its
    // end must be new.
    ASSERT_TRUE(WaitFor([&] { return StepsEndWith(10); }));
    EXPECT_NE(Record(), "");
}

TEST_F(UpgradeFlowTest, AFailedInstallKeepsTheOfferAndAClickRetries) {
    // The script writes its line to the record before it exits with 3, so a failed installation
    // still counts as a run.
    Publish("2.0.10", m_installer + "exit 3\n");
    StartProgram(false);
    TrayUpgrade(Text(Texts().update_check1));
    // Set by hand because the start-up check is off here. This lets the test see that a failure
    // keeps the flag and a success clears it.
    g_bNeedUpgrade = true;

    ClickGauge();
    ASSERT_TRUE(WaitFor([&] { return StepsEndWith(kStepInstallerFailed); }));
    EXPECT_EQ(Upgrade()->StepsShown(), (Steps{1, 3, 4, 6, 7, kStepInstallerFailed}));
    EXPECT_EQ(Upgrade()->StatusText(), Text(Texts().update_installFail));
    EXPECT_FALSE(Upgrade()->StatusText().isEmpty());
    EXPECT_TRUE(Gauge()->isEnabled());  // ready for another try
    EXPECT_FALSE(Animation()->IsRunning());
    EXPECT_TRUE(g_bNeedUpgrade);  // nothing was installed: the upgrade stays on offer

    Publish("2.0.10", m_installer);
    ClickGauge();
    ASSERT_TRUE(WaitFor([&] { return StepsEndWith(10); }));
    EXPECT_EQ(Upgrade()->StatusText(), Text(Texts().update9));
    EXPECT_FALSE(g_bNeedUpgrade);
    const std::string record = Record();
    // One line comes from the failed run and one from the retry.
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 2) << record;
}

TEST_F(UpgradeFlowTest, DownloadWithoutALengthLeavesTheGaugeWhereItWas) {
    const std::string signedFile = Publish("2.0.10", m_installer);
    const KeyAndCert root = MakeRoot("No-length Root");
    const KeyAndCert cert = MakeServerCert(root, "localhost", "DNS:localhost");
    TlsRecorder server(cert, [&](const std::string&) {
        // With no Content-Length the body ends when the connection closes, so there is no total
        // from which to work out a percentage.
        return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + signedFile;
    });
    // Changes the trust for the download alone. The version check keeps the development server's
    // anchor inside m_http, and the installer's signature is still checked against
    // m_signingAnchor.
    m_serverAnchor = root.CertPem();
    m_urlOverride = "https://localhost:" + std::to_string(server.Port()) + "/setup";
    StartProgram(false);
    TrayUpgrade(Text(Texts().update_check1));
    ClickGauge();
    ASSERT_TRUE(WaitFor([&] { return StepsEndWith(10); }));
    // The gauge stays at 0 even though the upgrade reached step 10, since no progress could be
    // calculated.
    EXPECT_EQ(Gauge()->Value(), 0);
    EXPECT_EQ(Gauge()->ValueText(), QStringLiteral("0%"));
    EXPECT_NE(Record(), "");
}

TEST_F(UpgradeFlowTest, QuitDuringAStalledDownloadEndsCleanly) {
    Publish("2.0.10", m_installer);
    const KeyAndCert root = MakeRoot("Stalled Root");
    const KeyAndCert cert = MakeServerCert(root, "localhost", "DNS:localhost");
    TlsRecorder stalled(cert, nullptr, TlsRecorder::Mode::NeverAnswer);
    m_serverAnchor = root.CertPem();
    m_urlOverride = "https://localhost:" + std::to_string(stalled.Port()) + "/setup";
    // The stalled request ends by this timeout, so 2 seconds keeps it well inside the 30 second
    // wait below.
    m_readTimeoutSec = 2;
    StartProgram(false);
    TrayUpgrade(Text(Texts().update_check1));
    ClickGauge();
    ASSERT_TRUE(WaitFor([&] { return StepsEndWith(1); }));
    // The dialog stays responsive while the server sends nothing.
    QTest::mouseClick(Upgrade(), Qt::LeftButton, {}, Upgrade()->CloseButtonRect().center());
    EXPECT_FALSE(Upgrade()->isVisible());
    Send(kWmCommand, ID_TRAY_QUIT, 0);
    EXPECT_EQ(MessageLoop::Run(), 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Sleeps instead of calling WaitFor, which would go on processing events after the message
    // loop has ended and could deliver what the program would no longer see.
    while (BackgroundRequest::InFlight() > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(BackgroundRequest::InFlight(), 0);
    EXPECT_EQ(Upgrade()->StepsShown(), (Steps{1}));  // nothing reached the dialog after Quit
    EXPECT_EQ(Record(), "");
}

TEST_F(UpgradeFlowTest, QuitWhileTheInstallerRunsEndsCleanly) {
    const auto started = m_home.path() / "started";
    const auto release = m_home.path() / "release";
    // The script and the test signal each other through two files: the script creates one to say
    // it is running, then polls every 0.05 seconds until the test creates the other. That fixes
    // the moment of quitting to the middle of the installation.
    Publish("2.0.10", "#!/bin/sh\ntouch '" + started.string() + "'\nwhile [ ! -e '" +
                          release.string() + "' ]; do sleep 0.05; done\necho ran >> '" +
                          m_record.string() + "'\n");
    StartProgram(false);
    TrayUpgrade(Text(Texts().update_check1));
    ClickGauge();
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(started); }));
    EXPECT_TRUE(StepsEndWith(7));
    Send(kWmCommand, ID_TRAY_QUIT, 0);
    EXPECT_EQ(MessageLoop::Run(), 0);
    // Released after the message loop has returned, so the installer is certain to outlast it.
    WriteFileBytes(release, "");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (BackgroundRequest::InFlight() > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(BackgroundRequest::InFlight(), 0);
    EXPECT_EQ(Record(), "ran\n");  // the program waited for it and it ran to its end
    // The list still ends with 7, so the installer's result was not shown after the program had
    // quit.
    EXPECT_TRUE(StepsEndWith(7));
}

// Updates by the system's package manager: the version is still asked at start and from the
// tray, but nothing is ever downloaded, even a newer signed installer; the user is told why.
TEST_F(UpgradeFlowTest, PackagePolicyTellsButNeverDownloads) {
    // Replaces the policy chosen in SetUp, and must come before the program starts its version
    // check.
    SetUpdatePolicyForTesting(UpdatePolicy::Package);
    const auto source = m_home.path() / "setup.sh";
    WriteFileBytes(source, m_installer);
    std::string downloadPath;
    // Published without the Publish helper, which drops the download path. The path is needed at
    // the end to ask the server whether the installer was fetched.
    ASSERT_TRUE(m_server->PublishInstaller(source, "2.0.10", downloadPath));
    StartProgram(true);
    // The flag checked next is false before the check as well, so the test first makes sure the
    // server was asked and the request has ended.
    ASSERT_TRUE(WaitFor([&] {
        return m_server->LastRequest(devserver::kVersionPath).has_value() &&
               BackgroundRequest::InFlight() == 0;
    }));
    EXPECT_FALSE(g_bNeedUpgrade);  // nothing to offer: the unlock dialog asks no question

    // The unlock dialog tells once, with one button, that the package manager installs it.
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    Send(WM_TRAY_NOTIFY, kTrayIconId, kTrayLeftDoubleClick);
    ASSERT_TRUE(MessageBox::LastShown().has_value());
    EXPECT_EQ(MessageBox::LastShown()->text, Text(GetLanguageText("update_package")));
    EXPECT_TRUE(MessageBox::LastShown()->secondButton.isEmpty());
    EXPECT_TRUE(Dialog(DLG_LOGIN)->isVisible());
    EXPECT_FALSE(m_main->Dialogs().upgrade.dialog.IsVisible());
    EXPECT_FALSE(g_bMsgBoxShown);
    MessageBox::SetAutoAnswer(MessageBox::kFirstButton);
    RequestNextDialog(DLG_LOGIN);
    EXPECT_EQ(MessageBox::PendingAutoAnswers(), 1);  // told once a run
    MessageBox::ClearAutoAnswers();

    // The tray's Upgrade asks the server again and says the same; the gauge stays off, and
    // a request to download (the unlock question's yes) changes nothing.
    TrayUpgrade(Text(GetLanguageText("update_package")));
    EXPECT_FALSE(Gauge()->isEnabled());
    EXPECT_TRUE(Upgrade()->findChild<QLabel*>("UpgradeHint")->text().isEmpty());
    SendMessage(Upgrade()->Handle(), WM_PROGRESS_MESSAGE, 0, iMESSAGE_SHOW_UPGRADE);
    // The thread function itself turns the download down, so the policy holds even for a caller
    // that goes around the dialog.
    EXPECT_FALSE(StartDownloadThread(Upgrade()->Handle()));
    EXPECT_TRUE(WaitFor([] { return BackgroundRequest::InFlight() == 0; }));
    EXPECT_TRUE(Upgrade()->StepsShown().empty());
    EXPECT_FALSE(m_server->LastRequest(downloadPath).has_value()) << "the installer was fetched";
    EXPECT_EQ(Record(), "");
    EXPECT_FALSE(std::filesystem::exists(GetCommonDataFilePath(kInstallerFileName)));
    SetUpdatePolicyForTesting(std::nullopt);
}

// Updates turned off: the server's version is never asked, at start or from the tray.
TEST_F(UpgradeFlowTest, OffPolicyNeverAsksTheVersion) {
    SetUpdatePolicyForTesting(UpdatePolicy::Off);
    Publish("2.0.10", m_installer);
    // The start-up check is connected as usual, so it is the policy that keeps the server from
    // being asked.
    StartProgram(true);
    Send(kWmCommand, ID_TRAY_UPGRADE, 0);
    ASSERT_TRUE(Upgrade()->isVisible());
    // Checked without waiting, because this text needs no answer from the server.
    EXPECT_EQ(Upgrade()->StatusText(), Text(GetLanguageText("update_off")));
    EXPECT_FALSE(Animation()->IsRunning());
    EXPECT_FALSE(Gauge()->isEnabled());
    ASSERT_TRUE(WaitFor([] { return BackgroundRequest::InFlight() == 0; }));
    // Looked at after the requests in flight have ended, so that a slow one could not arrive
    // unnoticed.
    EXPECT_FALSE(m_server->LastRequest(devserver::kVersionPath).has_value());
    EXPECT_FALSE(g_bNeedUpgrade);
    SetUpdatePolicyForTesting(std::nullopt);
}

}  // namespace
}  // namespace zotp::test
