// The upgrade runs the real per-user installer: the payload made from this build by
// scripts/make-installer.sh is signed and served by the development server in this process,
// and the download routine checks it, runs it from its sealed memory file and waits for it.
// The installation it leaves in a temporary home must be complete and working.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "DevServer.h"
#include "storage/DataFolders.h"
#include "support/TestSupport.h"
#include "update/DownloadRoutine.h"

namespace zotp {
namespace {

namespace fs = std::filesystem;

// The output of a command, or "" when it could not run.
std::string CommandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    if (!pipe) {
        return output;
    }
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        output += buffer.data();
    }
    return output;
}

unsigned Mode(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class RealInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::is_regular_file(ZOTP_INSTALLER_PAYLOAD))
            << ZOTP_INSTALLER_PAYLOAD << " is made by the test zotp_installer_payload first";
        devserver::DevServerOptions options;
        options.dataDir = m_work.path() / "server";
        options.logRequests = false;
        m_server = std::make_unique<devserver::DevServer>(options);
        ASSERT_TRUE(m_server->Start()) << m_server->ErrorText();
        fs::create_directories(options.dataDir / "downloads");
        fs::create_directories(m_home);
    }

    UpgradeJob Job(const std::string& ownVersion) {
        std::string path;
        EXPECT_TRUE(m_server->PublishInstaller(ZOTP_INSTALLER_PAYLOAD, kVersion, path))
            << m_server->ErrorText();
        UpgradeJob job;
        job.url = "https://localhost:" + std::to_string(m_server->Port()) + path;
        job.announcedVersion = kVersion;
        job.ownVersion = ownVersion;
        job.signingAnchorPem = test::ReadFileBytes(m_server->CodeSigningCaPath());
        job.serverAnchorPem = test::ReadFileBytes(m_server->CaPemPath());
        job.targetPath = GetCommonDataFilePath(kInstallerFileName);
        job.limits.connectTimeoutSec = 10;
        job.limits.readTimeoutSec = 30;
        return job;
    }

    std::vector<int> Run(const UpgradeJob& job) {
        std::vector<int> steps;
        UpgradeReport report;
        report.step = [&steps](int step) { steps.push_back(step); };
        report.progress = [](std::uint64_t, std::optional<std::uint64_t>) { return true; };
        RunDownloadRoutine(job, report);
        return steps;
    }

    static constexpr char kVersion[] = ZOTP_EXPECTED_VERSION;
    test::TempDir m_work;
    fs::path m_home = m_work.path() / "home";
    test::ScopedEnv m_homeEnv{"HOME", m_home.string()};
    test::ScopedEnv m_data{"XDG_DATA_HOME", (m_work.path() / "data").string()};
    test::ScopedEnv m_config{"XDG_CONFIG_HOME", std::nullopt};
    test::ScopedEnv m_installHome{"ZOTP_INSTALL_HOME", std::nullopt};
    std::unique_ptr<devserver::DevServer> m_server;
};

TEST_F(RealInstallerTest, TheUpgradeInstallsThisBuildForTheUser) {
    const std::vector<int> steps = Run(Job("1.0.0"));
    EXPECT_EQ(steps, (std::vector<int>{1, 3, 4, 6, 7, 9, 10}));

    const fs::path libexec = m_home / ".local/libexec/zentrel-otp";
    EXPECT_EQ(test::ReadFileBytes(libexec / "installed-version"), std::string(kVersion) + "\n");
    for (const char* program : {"zentrel-otp", "zentrel-otp-cli", "zentrel-otp-cli-full"}) {
        EXPECT_EQ(Mode(libexec / program), 0755u) << program;
    }
    EXPECT_EQ(Mode(libexec / "language.json"), 0644u);
    EXPECT_EQ(Mode(m_work.path() / "data/applications/zentrel-otp.desktop"), 0644u);
    const std::string autostart =
        test::ReadFileBytes(m_home / ".config/autostart/zentrel-otp.desktop");
    EXPECT_NE(autostart.find("\nExec=" + (m_home / ".local/bin/zentrel-otp").string() + "\n"),
              std::string::npos)
        << autostart;
    // The installed companion runs, from the link on the user's own bin folder.
    EXPECT_EQ(CommandOutput("'" + (m_home / ".local/bin/zentrel-otp-cli").string() + "' --version"),
              std::string("zentrel-otp-cli ") + kVersion + "\n");
}

TEST_F(RealInstallerTest, TheSameVersionIsNeverRunAsAnUpgrade) {
    // The running program is this version already: the installer is not newer, so the
    // routine refuses it and nothing is installed.
    const std::vector<int> steps = Run(Job(kVersion));
    EXPECT_EQ(steps, (std::vector<int>{1, 3, 4, 5}));
    EXPECT_FALSE(fs::exists(m_home / ".local"));
}

}  // namespace
}  // namespace zotp
