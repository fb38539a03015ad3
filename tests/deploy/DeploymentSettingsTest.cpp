#include <gtest/gtest.h>

#include "BuildSettings.h"
#include "deploy/DeploymentSettings.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

TEST(SplitHostPort, AcceptsHostsAndPorts) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"otp.example.com", true, "otp.example.com", 443},
        {"localhost:8443", true, "localhost", 8443},
        {"127.0.0.1:1", true, "127.0.0.1", 1},
        {"[::1]:65535", true, "::1", 65535},
        {"[::1]", true, "::1", 443},
        {"localhost:0", false, "", 0},
        {"localhost:65536", false, "", 0},
        {"localhost:", false, "", 0},
        {"localhost:84a3", false, "", 0},
        {":8443", false, "", 0},
        {"[::1", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 443;
        EXPECT_EQ(SplitHostPort(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(DeploymentSettings, BuildValuesWithoutOverrides) {
    test::ScopedEnv a("ZOTP_SERVER", std::nullopt), b("ZOTP_TRUST_ANCHOR", std::nullopt),
        c("ZOTP_CLIENT_KEY", std::nullopt), d("ZOTP_HELP_URL", std::nullopt),
        e("ZOTP_SIGNING_ANCHOR", std::nullopt), f("ZOTP_UPDATES", std::nullopt),
        h("ZOTP_LOCK", std::nullopt), g("ZOTP_SYSTEM_SETTINGS", "/nonexistent/zentrel-otp.conf");
    const DeploymentSettings s = LoadDeploymentSettings();
    EXPECT_EQ(s.lockPolicy, build::kLockPolicy);
    EXPECT_EQ(s.serverHost, build::kServerHost);
    EXPECT_EQ(s.serverPort, build::kServerPort);
    EXPECT_EQ(s.clientKey, build::kClientKey);
    EXPECT_EQ(s.trustAnchorPem, build::kTrustAnchorPem);
    EXPECT_NE(s.trustAnchorPem.find("BEGIN CERTIFICATE"), std::string::npos);
    EXPECT_EQ(UpdatePolicyName(s.updates), std::string(build::kUpdates));
    EXPECT_EQ(s.report.systemFile.state, RootFileState::Absent);
    EXPECT_TRUE(s.report.problems.empty());
    for (const SettingInForce& row : s.report.inForce) {
        EXPECT_EQ(row.origin, SettingOrigin::Build) << row.key;
    }
}

TEST(DeploymentSettings, EnvironmentOverrides) {
    test::TempDir dir;
    const auto pem = dir.path() / "anchor.pem";
    test::WriteFileBytes(pem, build::kTrustAnchorPem);
    test::ScopedEnv z("ZOTP_SYSTEM_SETTINGS", "/nonexistent/zentrel-otp.conf");
    test::ScopedEnv a("ZOTP_SERVER", "127.0.0.1:9443"), b("ZOTP_TRUST_ANCHOR", pem.string()),
        c("ZOTP_CLIENT_KEY", "00FF"), d("ZOTP_HELP_URL", "https://help.example/"),
        e("ZOTP_LOCK", "screen-lock,idle:10");
    const DeploymentSettings s = LoadDeploymentSettings();
    EXPECT_EQ(s.lockPolicy, "screen-lock,idle:10");
    EXPECT_EQ(s.serverHost, "127.0.0.1");
    EXPECT_EQ(s.serverPort, 9443);
    EXPECT_EQ(s.trustAnchorPem, test::ReadFileBytes(pem));
    EXPECT_EQ(s.clientKey, "00FF");
    EXPECT_EQ(s.helpUrl, "https://help.example/");
    EXPECT_EQ(s.report.Find("server")->origin, SettingOrigin::Environment);
    EXPECT_EQ(s.report.Find("server")->where, "ZOTP_SERVER");
}

TEST(DeploymentSettings, UnusableOverridesTrustNothing) {
    test::TempDir dir;
    const auto notPem = dir.path() / "anchor.pem";
    test::WriteFileBytes(notPem, "-----BEGIN CERTIFICATE-----\nX\n-----END CERTIFICATE-----\n");
    test::ScopedEnv z("ZOTP_SYSTEM_SETTINGS", "/nonexistent/zentrel-otp.conf");
    for (const std::string& anchor : {std::string("/nonexistent/anchor.pem"), notPem.string()}) {
        test::ScopedEnv a("ZOTP_SERVER", "localhost:notaport"), b("ZOTP_TRUST_ANCHOR", anchor),
            c("ZOTP_HELP_URL", "http://help.example/"), d("ZOTP_UPDATES", "sometimes");
        const DeploymentSettings s = LoadDeploymentSettings();
        EXPECT_TRUE(s.serverHost.empty());
        EXPECT_EQ(s.serverPort, 0);
        EXPECT_TRUE(s.trustAnchorPem.empty()) << anchor;
        EXPECT_TRUE(s.helpUrl.empty());
        EXPECT_EQ(s.updates, UpdatePolicy::Off);
        EXPECT_FALSE(s.report.Find("trust-anchor")->usable);
        EXPECT_EQ(s.report.problems.size(), 4u);
    }
}

TEST(DeploymentSettings, KeyProtectionAndTpmOverrides) {
    {
        test::ScopedEnv a("ZOTP_KEY_PROTECTION", std::nullopt), b("ZOTP_TPM", std::nullopt);
        const DeploymentSettings s = LoadDeploymentSettings();
        EXPECT_EQ(s.keyProtection, build::kKeyProtection);
        EXPECT_EQ(s.tpmDevice, build::kTpmDevice);
    }
    for (const char* kind : {"compatible", "hardened", "tpm", "best"}) {
        test::ScopedEnv a("ZOTP_KEY_PROTECTION", kind);
        EXPECT_EQ(LoadDeploymentSettings().keyProtection, kind);
    }
    {
        test::ScopedEnv b("ZOTP_TPM", "swtpm:path=/tmp/t/tpm.sock");
        EXPECT_EQ(LoadDeploymentSettings().tpmDevice, "swtpm:path=/tmp/t/tpm.sock");
    }
    // A word that names no kind asked for more than the compatible seal: hardened, which binds
    // the file to no device. A TCTI name that is a library path (the TPM stack would load it)
    // or holds a blank uses no TPM at all.
    test::ScopedEnv a("ZOTP_KEY_PROTECTION", "strongest");
    EXPECT_EQ(LoadDeploymentSettings().keyProtection, "hardened");
    for (const char* tcti :
         {"/tmp/evil.so:x", "../lib/x:y", "device:/dev/tpm rm0", "", "Device:x"}) {
        test::ScopedEnv b("ZOTP_TPM", tcti);
        EXPECT_EQ(LoadDeploymentSettings().tpmDevice, *tcti == '\0' ? build::kTpmDevice : "")
            << tcti;
    }
}

}  // namespace
}  // namespace zotp
