// Registration and the later requests against the development server in this process:
// the server derives every value on its own, so it checks the client's arithmetic.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DevServer.h"
#include "clock/Clock.h"
#include "crypto/Digest.h"
#include "crypto/Encoding.h"
#include "enrol/CaptchaPicture.h"
#include "i18n/CurrentLanType.h"
#include "i18n/Language.h"
#include "net/HttpUtil.h"
#include "otp/OtpGenerator.h"
#include "storage/CurrentCredential.h"
#include "storage/ParamEx.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

using devserver::DevServer;
using devserver::DevServerOptions;

// The client's classes and the server run in one process and share one fixed clock, so keys, codes
// and times can be compared exactly. A test fetches a captcha, asks the server for its answer and
// registers with it, which fills the global CurrentCredential that later calls work from. SetUp
// and TearDown therefore reset the globals: credential, clock and catalogue path.
const char kClientKey[] = "6A1F0C9B3E7D2A5840F1B6C39D8E7A21";

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A small catalogue of its own keeps the error texts independent of the installed one.
        test::WriteFileBytes(m_dir.path() / "language.json",
                             R"({"lans":["en"],"en":{"err_netConnect":"No connection",)"
                             R"("err_netPrase":"Unreadable","err_netUnknown":"Refused"}})");
        SetCataloguePathForTesting(m_dir.path() / "language.json");
        SetLanType("en");
        CurrentCredential.Clear();
        DevServerOptions options;
        options.dataDir = m_dir.path() / "server";
        options.clientKey = kClientKey;
        // The server reads the same clock object as the client, so moving m_clock moves both.
        options.clock = [this] { return m_clock.UtcSeconds(); };
        m_server = std::make_unique<DevServer>(options);
        ASSERT_TRUE(m_server->Start()) << m_server->ErrorText();
        ASSERT_TRUE(m_server->AddUser("Zhang.San", "Login-Passw0rd", "E1024"));
        HttpSettings settings;
        settings.host = "localhost";
        settings.port = m_server->Port();
        settings.trustAnchorPem = test::ReadFileBytes(m_server->CaPemPath());
        settings.connectTimeoutSec = 10;
        settings.readTimeoutSec = 10;
        m_http = std::make_unique<HttpUtil>(settings, kClientKey);
        SetClock(&m_clock);
    }

    void TearDown() override {
        // The global clock points into this fixture, so it is reset before m_clock is destroyed.
        SetClock(nullptr);
        m_server->Stop();
        SetCataloguePathForTesting(std::nullopt);
        CurrentCredential.Clear();
    }

    // Fetches a captcha (checking that its picture decodes) and returns the answer.
    std::string FetchCaptcha() {
        std::string picture;
        EXPECT_EQ(m_http->GetCaptcha(picture), u"OK");
        CaptchaPicture bitmap;
        EXPECT_TRUE(DecodeCaptchaPicture(picture, bitmap));
        EXPECT_EQ(bitmap.width, 120);
        EXPECT_EQ(bitmap.height, 40);
        // Each fetch can change the session, so the answer is looked up by the current SessionId.
        return m_server->CaptchaAnswer(m_http->SessionId());
    }

    // Declared first because the initialisers below use its path, and members are initialised in
    // order of declaration.
    test::TempDir m_dir;
    test::ScopedEnv m_data{"XDG_DATA_HOME", (m_dir.path() / "data").string()};
    test::ScopedEnv m_home{"HOME", m_dir.path().string()};
    FixedClock m_clock{1765800000};
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<HttpUtil> m_http;
};

TEST_F(EndToEndTest, RegistrationDeviceCheckCodeTimeSyncAndCancel) {
    const std::string answer = FetchCaptcha();
    ASSERT_EQ(answer.size(), 4u);
    ASSERT_EQ(m_http->verifyPC64User("Zhang.San", "Login-Passw0rd", "E1024", answer), u"OK");
    const std::string keyHex = CurrentCredential.keyHex;
    const std::string deviceId = CurrentCredential.deviceId;
    // The server returns the key it derived itself, so equality shows that both sides calculated
    // alike.
    EXPECT_EQ(keyHex, m_server->TokenKey("Zhang.San", deviceId));
    ASSERT_EQ(keyHex.size(), 32u);

    std::string serverCheck;
    ASSERT_EQ(m_http->GetDeviceID(serverCheck), u"OK");
    EXPECT_EQ(serverCheck, Md5Hex8(keyHex));

    EXPECT_TRUE(m_server->VerifyCode("Zhang.San", GetOtpCode(), m_clock.UtcSeconds()));

    // Moves the time from 1765800000 to 1765800125, so the value recorded below cannot be one left
    // from registration. The clock stands still in between, which allows an exact comparison of
    // milliseconds.
    m_clock.Set(m_clock.UtcSeconds() + 125);
    ASSERT_EQ(m_http->SyncTime(), u"OK");
    EXPECT_EQ(m_server->LastClientTime("Zhang.San", deviceId), WideToUtf8(NowMillisText()));

    CParamEx record;
    record.itCode = "Zhang.San";
    record.deviceId = deviceId;
    ASSERT_TRUE(record.SaveConfig());
    EXPECT_EQ(m_http->cancelUser(), u"OK");
    // An empty key means that the server no longer holds the enrolment.
    EXPECT_EQ(m_server->TokenKey("Zhang.San", deviceId), "");
}

TEST_F(EndToEndTest, OnlyTheNewestCaptchaCanBeAnswered) {
    const std::string first = FetchCaptcha();
    const std::string second = FetchCaptcha();
    ASSERT_FALSE(second.empty());
    // Two captchas can have the same answer by chance, and the old one would then be right, so
    // this part is skipped.
    if (first != second) {
        EXPECT_NE(m_http->verifyPC64User("Zhang.San", "Login-Passw0rd", "E1024", first), u"OK");
        EXPECT_TRUE(CurrentCredential.keyHex.empty());
    }
    // A fresh captcha with its correct answer leaves the wrong password as the only reason for
    // refusal.
    const std::string third = FetchCaptcha();
    EXPECT_NE(m_http->verifyPC64User("Zhang.San", "wrong-password", "E1024", third), u"OK");
    EXPECT_TRUE(CurrentCredential.keyHex.empty());
    // A refused registration still leaves the login in CurrentCredential, so only keyHex tells
    // whether it succeeded.
    EXPECT_EQ(CurrentCredential.itCode, "Zhang.San");
}

}  // namespace
}  // namespace zotp
