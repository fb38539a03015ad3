// The root-owned system settings file: which files count, and how their values, the build's
// and the environment's combine. Files are made root's (or another user's) with chown, so
// these tests run as root (as the suite does in CI) and skip otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "BuildSettings.h"
#include "deploy/DeploymentSettings.h"
#include "deploy/RootOwnedFile.h"
#include "support/RootSettingsDir.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

constexpr uid_t kNobody = 65534;

class SystemSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (!m_dir.unavailable().empty()) {
            GTEST_SKIP() << m_dir.unavailable();
        }
    }

    // Loads the settings with only the given system file (no ZOTP_* value set).
    DeploymentSettings Load(const std::filesystem::path& file) {
        test::ScopedEnv path("ZOTP_SYSTEM_SETTINGS", file.string());
        test::ScopedEnv a("ZOTP_SERVER", std::nullopt), b("ZOTP_TRUST_ANCHOR", std::nullopt),
            c("ZOTP_CLIENT_KEY", std::nullopt), d("ZOTP_HELP_URL", std::nullopt),
            e("ZOTP_SIGNING_ANCHOR", std::nullopt), f("ZOTP_UPDATES", std::nullopt),
            g("ZOTP_REQUEST_DEADLINE", std::nullopt);
        return LoadDeploymentSettings();
    }

    static bool Mentions(const DeploymentReport& report, const std::string& key,
                         const std::string& part) {
        for (const SettingProblem& problem : report.problems) {
            if (problem.key == key && problem.what.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    test::RootSettingsDir m_dir;
};

TEST_F(SystemSettingsFile, OnlyRootsUnwritableRegularFilesInRootsFoldersCount) {
    const std::string text = "server = file.example.com\n";
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;
        mode_t folderMode;
        uid_t folderOwner;
        RootFileState state;
        const char* why;
    };
    const Case cases[] = {
        {"good", 0644, 0, 0755, 0, RootFileState::Used, ""},
        {"private", 0600, 0, 0700, 0, RootFileState::Used, ""},
        {"other-owner", 0644, kNobody, 0755, 0, RootFileState::Unsafe, "owned by uid 65534"},
        {"group-writable", 0664, 0, 0755, 0, RootFileState::Unsafe, "writable by group"},
        {"world-writable", 0646, 0, 0755, 0, RootFileState::Unsafe, "writable by group"},
        {"folder-group-writable", 0644, 0, 0775, 0, RootFileState::Unsafe, "folder"},
        {"folder-sticky-world", 0644, 0, 01777, 0, RootFileState::Unsafe, "folder"},
        {"folder-other-owner", 0644, 0, 0755, kNobody, RootFileState::Unsafe, "uid 65534"},
    };
    for (const Case& c : cases) {
        const auto file =
            m_dir.Write(std::string(c.name) + "/zentrel-otp.conf", text, c.mode, c.owner);
        ASSERT_FALSE(file.empty());
        ASSERT_EQ(chown(file.parent_path().c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(chmod(file.parent_path().c_str(), c.folderMode), 0);
        std::string read;
        const RootFileFacts facts = ReadRootOwnedFile(file.string(), 4096, read);
        EXPECT_EQ(facts.state, c.state) << c.name << ": " << facts.why;
        EXPECT_NE(facts.why.find(c.why), std::string::npos) << c.name << ": " << facts.why;
        EXPECT_EQ(read, c.state == RootFileState::Used ? text : "") << c.name;

        // The same verdict through the loader: an unsafe file is ignored as a whole.
        const DeploymentSettings s = Load(file);
        EXPECT_EQ(s.serverHost, c.state == RootFileState::Used ? "file.example.com"
                                                               : std::string(build::kServerHost))
            << c.name;
        EXPECT_EQ(s.report.Find("server")->origin,
                  c.state == RootFileState::Used ? SettingOrigin::SystemFile : SettingOrigin::Build)
            << c.name;
        EXPECT_EQ(s.report.problems.empty(), c.state == RootFileState::Used) << c.name;
    }
}

TEST_F(SystemSettingsFile, LinksFifosFoldersAndOversizeFilesAreRefusedWithoutBlocking) {
    const auto real = m_dir.Write("real.conf", "server = file.example.com\n");
    const auto linked = m_dir.path() / "linked.conf";
    std::filesystem::create_symlink(real, linked);
    const auto linkedFolder = m_dir.path() / "linked-folder";
    std::filesystem::create_directory_symlink(m_dir.path(), linkedFolder);
    const auto fifo = m_dir.path() / "fifo.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const auto folder = m_dir.path() / "folder.conf";
    std::filesystem::create_directory(folder);
    const auto big = m_dir.Write("big.conf", std::string(64 * 1024 + 1, '#'));
    struct Case {
        std::filesystem::path path;
        RootFileState state;
        const char* why;
    };
    const Case cases[] = {
        {linked, RootFileState::Unsafe, "symbolic link"},
        {linkedFolder / "real.conf", RootFileState::Unsafe, "link or not a folder"},
        {fifo, RootFileState::Unsafe, "not a regular file"},
        {folder, RootFileState::Unsafe, "not a regular file"},
        {big, RootFileState::Unsafe, "larger than"},
        {m_dir.path() / "missing.conf", RootFileState::Absent, "does not exist"},
        {m_dir.path() / "missing" / "x.conf", RootFileState::Absent, "does not exist"},
        {"relative/x.conf", RootFileState::Unsafe, "not absolute"},
    };
    for (const Case& c : cases) {
        // A FIFO with no writer would block a plain open: bound the wait.
        auto read = std::async(std::launch::async, [&] {
            std::string text;
            return ReadRootOwnedFile(c.path.string(), 64 * 1024, text);
        });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.path;
        const RootFileFacts facts = read.get();
        EXPECT_EQ(facts.state, c.state) << c.path << ": " << facts.why;
        EXPECT_NE(facts.why.find(c.why), std::string::npos) << c.path << ": " << facts.why;
    }
    const DeploymentSettings s = Load(linked);
    EXPECT_EQ(s.serverHost, build::kServerHost);
    EXPECT_EQ(s.report.systemFile.state, RootFileState::Unsafe);
    EXPECT_TRUE(Mentions(s.report, "", "ignored as a whole"));
}

TEST_F(SystemSettingsFile, ValuesOriginsAndPrecedence) {
    const auto anchor = m_dir.Write("anchor.pem", build::kTrustAnchorPem);
    const auto file = m_dir.Write("zentrel-otp.conf",
                                  "# written by the administrator\n"
                                  "server = otp.corp.example:8443\n"
                                  "trust-anchor = " +
                                      anchor.string() +
                                      "\n"
                                      "signing-anchor = " +
                                      anchor.string() +
                                      "\n"
                                      "help-url = https://help.corp.example/otp\n"
                                      "client-key = 00112233445566778899AABBCCDDEEFF\n"
                                      "request-deadline = 25\n"
                                      "updates = package\n"
                                      "key-protection = best\n"
                                      "tpm-device = swtpm:path=/run/tpm.sock\n"
                                      "lock = screen-lock, idle:15\n");
    DeploymentSettings s = Load(file);
    EXPECT_TRUE(s.report.problems.empty());
    EXPECT_EQ(s.report.systemFile.state, RootFileState::Used);
    EXPECT_EQ(s.serverHost, "otp.corp.example");
    EXPECT_EQ(s.serverPort, 8443);
    EXPECT_EQ(s.trustAnchorPem, build::kTrustAnchorPem);
    EXPECT_EQ(s.trustAnchorFile, anchor.string());
    EXPECT_EQ(s.signingAnchorPem, build::kTrustAnchorPem);
    EXPECT_EQ(s.helpUrl, "https://help.corp.example/otp");
    EXPECT_EQ(s.clientKey, "00112233445566778899AABBCCDDEEFF");
    EXPECT_EQ(s.requestDeadlineSec, 25);
    EXPECT_EQ(s.updates, UpdatePolicy::Package);
    EXPECT_EQ(s.keyProtection, "best");
    EXPECT_EQ(s.tpmDevice, "swtpm:path=/run/tpm.sock");
    EXPECT_EQ(s.lockPolicy, "screen-lock, idle:15");
    for (const SettingInForce& row : s.report.inForce) {
        EXPECT_EQ(row.origin, SettingOrigin::SystemFile) << row.key;
        EXPECT_EQ(row.where, file.string()) << row.key;
        EXPECT_TRUE(row.usable) << row.key;
    }

    // The environment beats the file, the file beats the build.
    test::ScopedEnv path("ZOTP_SYSTEM_SETTINGS", file.string());
    test::ScopedEnv server("ZOTP_SERVER", "127.0.0.1:9443"), updates("ZOTP_UPDATES", "self");
    s = LoadDeploymentSettings();
    EXPECT_EQ(s.serverHost, "127.0.0.1");
    EXPECT_EQ(s.updates, UpdatePolicy::Self);
    EXPECT_EQ(s.report.Find("server")->origin, SettingOrigin::Environment);
    EXPECT_EQ(s.report.Find("updates")->where, "ZOTP_UPDATES");
    EXPECT_EQ(s.report.Find("help-url")->origin, SettingOrigin::SystemFile);
}

TEST_F(SystemSettingsFile, UnusableAndUnknownValuesAreReportedAndNeverUsed) {
    const auto userAnchor = m_dir.Write("user-anchor.pem", build::kTrustAnchorPem, 0644, kNobody);
    const auto notPem = m_dir.Write("not.pem",
                                    "-----BEGIN CERTIFICATE-----\nAAAA\n"
                                    "-----END CERTIFICATE-----\n");
    const auto file = m_dir.Write("zentrel-otp.conf",
                                  "server = otp.corp.example:70000\n"
                                  "trust-anchor = " +
                                      userAnchor.string() +
                                      "\n"
                                      "signing-anchor = " +
                                      notPem.string() +
                                      "\n"
                                      "help-url = http://help.corp.example/otp\n"
                                      "client-key = secretlowercase\n"
                                      "request-deadline = forever\n"
                                      "updates = sometimes\n"
                                      "key-protection = strongest\n"
                                      "tpm-device = /usr/lib/evil.so:x\n"
                                      "lock = screen-lock,idle:forever\n"
                                      "sever = typo.example\n"
                                      "[section]\n"
                                      "server = other.example\n");
    const DeploymentSettings s = Load(file);
    EXPECT_TRUE(s.serverHost.empty());
    EXPECT_EQ(s.serverPort, 0);
    EXPECT_TRUE(s.trustAnchorPem.empty());
    EXPECT_TRUE(s.signingAnchorPem.empty());
    EXPECT_TRUE(s.helpUrl.empty());
    EXPECT_TRUE(s.clientKey.empty());
    EXPECT_EQ(s.requestDeadlineSec, build::kRequestDeadlineSec);
    EXPECT_EQ(s.updates, UpdatePolicy::Off);
    // Each unusable policy falls to a form no weaker than what the administrator asked for.
    EXPECT_EQ(s.keyProtection, "hardened");
    EXPECT_TRUE(s.tpmDevice.empty());
    EXPECT_EQ(s.lockPolicy, "screen-lock,suspend");
    for (const SettingInForce& row : s.report.inForce) {
        EXPECT_FALSE(row.usable) << row.key;
        EXPECT_EQ(row.origin, SettingOrigin::SystemFile) << row.key;
    }
    EXPECT_TRUE(Mentions(s.report, "trust-anchor", "uid 65534"));
    EXPECT_TRUE(Mentions(s.report, "signing-anchor", "not a certificate"));
    EXPECT_TRUE(Mentions(s.report, "help-url", "https"));
    EXPECT_TRUE(Mentions(s.report, "tpm-device", "plain TCTI name"));
    EXPECT_TRUE(Mentions(s.report, "lock", "idle:forever"));
    EXPECT_TRUE(Mentions(s.report, "sever", "unknown"));
    EXPECT_TRUE(Mentions(s.report, "[section] server", "unknown"));
    EXPECT_EQ(s.report.problems.size(), 12u);
    for (const SettingProblem& problem : s.report.problems) {
        EXPECT_EQ(problem.what.find("secretlowercase"), std::string::npos) << problem.what;
    }
}

TEST_F(SystemSettingsFile, RepeatedKeysAndContinuationLinesAreAmbiguous) {
    for (const std::string& text : {std::string("server = a.example\nserver = b.example\n"),
                                    std::string("server = a.example\n  b.example\n")}) {
        const auto file = m_dir.Write("zentrel-otp.conf", text);
        const DeploymentSettings s = Load(file);
        EXPECT_TRUE(s.serverHost.empty()) << text;
        EXPECT_FALSE(s.report.Find("server")->usable);
        EXPECT_TRUE(Mentions(s.report, "server", "more than once")) << text;
    }
}

TEST_F(SystemSettingsFile, AnOverlongLineMakesTheWholeFileIgnored) {
    const auto file =
        m_dir.Write("zentrel-otp.conf",
                    "updates = off\nhelp-url = https://h.example/" + std::string(300, 'a') + "\n");
    const DeploymentSettings s = Load(file);
    EXPECT_EQ(s.report.systemFile.state, RootFileState::Unsafe);
    EXPECT_EQ(UpdatePolicyName(s.updates), std::string(build::kUpdates));
    EXPECT_TRUE(Mentions(s.report, "", "longer than"));
}

}  // namespace
}  // namespace zotp
