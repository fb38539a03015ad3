#include <gtest/gtest.h>

#include "BuildSettings.h"
#include "deploy/SettingChecks.h"
#include "deploy/SettingsText.h"
#include "deploy/UpdatePolicy.h"

namespace zotp {
namespace {

TEST(SettingChecks, Server) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"otp.example.com", true, "otp.example.com", 443},
        {"otp.example.com:8443", true, "otp.example.com", 8443},
        {"[::1]:8443", true, "::1", 8443},
        {"otp.example.com:0", false, "", 0},
        {"otp.example.com:99999", false, "", 0},
        {"otp example.com", false, "", 0},
        {"otp.example.com/path", false, "", 0},
        {"user@otp.example.com", false, "", 0},
        {"[::1;x]:443", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host = "unchanged", why;
        int port = -1;
        EXPECT_EQ(CheckServer(c.text, host, port, why), c.ok) << c.text;
        EXPECT_EQ(host, c.ok ? c.host : "unchanged") << c.text;
        EXPECT_EQ(port, c.ok ? c.port : -1) << c.text;
        EXPECT_EQ(why.empty(), c.ok) << c.text;
    }
}

TEST(SettingChecks, HelpUrlClientKeyAndSeconds) {
    std::string why;
    EXPECT_TRUE(CheckHelpUrl("https://help.example.com/otp?x=1", why));
    for (const char* bad :
         {"http://help.example.com/", "https://", "https:///path", "ftp://help.example.com",
          "https://help.example.com/a b", "https://help.example.com/\x01", "javascript:alert(1)"}) {
        EXPECT_FALSE(CheckHelpUrl(bad, why)) << bad;
    }
    EXPECT_TRUE(CheckClientKey("5A3C9E17B2D84F06A1E7C3B95D20F4E8", why));
    for (const char* bad : {"", "5a3c", "5A3G", "5A3C 9E17"}) {
        EXPECT_FALSE(CheckClientKey(bad, why)) << bad;
    }
    int seconds = 7;
    EXPECT_TRUE(CheckSeconds("30", seconds, why));
    EXPECT_EQ(seconds, 30);
    for (const char* bad : {"0", "-5", "1.5", "30s", "", "1234567"}) {
        seconds = 7;
        EXPECT_FALSE(CheckSeconds(bad, seconds, why)) << bad;
        EXPECT_EQ(seconds, 7) << bad;
    }
}

TEST(SettingChecks, UpdatePolicyWords) {
    UpdatePolicy policy = UpdatePolicy::Self;
    for (const UpdatePolicy p : {UpdatePolicy::Self, UpdatePolicy::Package, UpdatePolicy::Off}) {
        ASSERT_TRUE(ParseUpdatePolicy(UpdatePolicyName(p), policy));
        EXPECT_EQ(policy, p);
    }
    for (const char* bad : {"", "Self", "package ", "never", "on"}) {
        EXPECT_FALSE(ParseUpdatePolicy(bad, policy)) << bad;
    }
}

TEST(SettingChecks, CertificatePem) {
    const std::string good = build::kTrustAnchorPem;
    std::string why;
    EXPECT_TRUE(CheckCertificatePem(good, why)) << why;
    EXPECT_TRUE(CheckCertificatePem(good + good, why)) << why;

    // The outer DER length grows past the bytes there are ("MIID" is 30 82 03 ..).
    std::string damaged = good;
    const auto outer = damaged.find("\nMII") + 4;
    ASSERT_EQ(damaged[outer], 'D');
    damaged[outer] = 'E';
    const std::string key =
        "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIDF+\n-----END PRIVATE KEY-----\n";
    for (const std::string& bad : {std::string(), std::string("not a certificate"),
                                   good.substr(0, good.size() / 2), damaged, good + key}) {
        EXPECT_FALSE(CheckCertificatePem(bad, why)) << bad.substr(0, 40);
        EXPECT_FALSE(why.empty());
    }
}

TEST(SettingsText, LinesCommentsSectionsAndFaults) {
    const SettingsText parsed = ParseSettingsText(
        "# a comment\n"
        "; another\n"
        "\n"
        "server = otp.example.com:8443\n"
        "updates=package ; inline comment\n"
        "help-url = https://help.example.com/#top\n"
        "this line has no equals sign\n"
        "[extra]\n"
        "server = elsewhere\n");
    ASSERT_TRUE(parsed.readable);
    ASSERT_EQ(parsed.entries.size(), 4u);
    EXPECT_EQ(parsed.entries[0].key, "server");
    EXPECT_EQ(parsed.entries[0].value, "otp.example.com:8443");
    EXPECT_EQ(parsed.entries[1].value, "package");
    EXPECT_EQ(parsed.entries[2].value, "https://help.example.com/#top");
    EXPECT_EQ(parsed.entries[3].key, "[extra] server");
    ASSERT_EQ(parsed.faults.size(), 1u);
    EXPECT_NE(parsed.faults[0].find("line 7"), std::string::npos) << parsed.faults[0];
}

TEST(SettingsText, OverlongLinesAndNulBytesMakeTheTextUnreadable) {
    // A line past the parser's buffer would have its tail read as a line of its own.
    const std::string tail = "server = attacker.example";
    const std::string longLine =
        "help-url = https://h.example/" + std::string(kSettingsLineLimit, 'a') + tail + "\n";
    for (const std::string& text : {longLine, std::string("server = a\0b\n", 13)}) {
        const SettingsText parsed = ParseSettingsText(text);
        EXPECT_FALSE(parsed.readable);
        EXPECT_TRUE(parsed.entries.empty());
        EXPECT_EQ(parsed.faults.size(), 1u);
    }
    const std::string fits = "help-url = " + std::string(kSettingsLineLimit - 11, 'a') + "\n";
    EXPECT_TRUE(ParseSettingsText(fits).readable);
    EXPECT_EQ(ParseSettingsText(fits).entries.size(), 1u);
}

}  // namespace
}  // namespace zotp
