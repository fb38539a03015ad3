// The download routine against the development server in this process: a signed installer
// that records its run goes through every step and runs once, exactly as checked, with its
// download held in memory once and kept in the common data folder only until it has run;
// every tampered, unsigned, foreign, older, oversized or badly addressed one stops at step 5
// (or 2 for the transport) and never runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "DevServer.h"
#include "InstallerSigner.h"
#include "TestPki.h"
#include "deploy/DeploymentSettings.h"
#include "storage/DataFolders.h"
#include "support/TestSupport.h"
#include "update/DownloadRoutine.h"
#include "update/InstallerLayout.h"
#include "update/SealedInstaller.h"

namespace zotp {
namespace {

using devserver::DevServer;

class DownloadRoutineTest : public ::testing::Test {
protected:
    void SetUp() override {
        devserver::DevServerOptions options;
        options.dataDir = m_home.path() / "server";
        options.logRequests = false;
        m_server = std::make_unique<DevServer>(options);
        ASSERT_TRUE(m_server->Start()) << m_server->ErrorText();
        std::filesystem::create_directories(options.dataDir / "downloads");
        m_record = m_home.path() / "installer-record.txt";
        m_payload = "#!/bin/sh\nsleep 0.2\necho \"ran $0\" >> '" + m_record.string() + "'\n";
    }

    // The signed file as the server's publish command makes it, for version.
    std::string Published(const std::string& version) {
        const auto source = m_home.path() / "setup.sh";
        test::WriteFileBytes(source, m_payload);
        std::string path;
        EXPECT_TRUE(m_server->PublishInstaller(source, version, path)) << m_server->ErrorText();
        return test::ReadFileBytes(m_home.path() / "server" / "downloads" /
                                   ("ZentrelOtp64SetUp-" + version + ".bin"));
    }

    std::string Serve(const std::string& name, const std::string& bytes) {
        test::WriteFileBytes(m_home.path() / "server" / "downloads" / name, bytes);
        return "https://localhost:" + std::to_string(m_server->Port()) + "/otp/download/" + name;
    }

    UpgradeJob Job(const std::string& url, const std::string& announced = "2.0.10") {
        UpgradeJob job;
        job.url = url;
        job.announcedVersion = announced;
        job.ownVersion = "2.0.2";
        job.signingAnchorPem = test::ReadFileBytes(m_server->CodeSigningCaPath());
        job.serverAnchorPem = test::ReadFileBytes(m_server->CaPemPath());
        job.targetPath = GetCommonDataFilePath(kInstallerFileName);
        job.limits.connectTimeoutSec = 5;
        job.limits.readTimeoutSec = 5;
        return job;
    }

    struct Run {
        bool finished = false;
        std::vector<int> steps;
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
    };

    Run RunJob(const UpgradeJob& job) {
        Run run;
        UpgradeReport report;
        report.step = [&run](int step) { run.steps.push_back(step); };
        report.progress = [&run](std::uint64_t received, std::optional<std::uint64_t> total) {
            run.progress.emplace_back(received, total);
            return true;
        };
        run.finished = RunDownloadRoutine(job, report);
        return run;
    }

    std::string Record() const {
        return std::filesystem::exists(m_record) ? test::ReadFileBytes(m_record) : std::string();
    }

    test::TempDir m_home;
    test::ScopedEnv m_data{"XDG_DATA_HOME", (m_home.path() / "data").string()};
    std::unique_ptr<DevServer> m_server;
    std::filesystem::path m_record;
    std::string m_payload;
};

TEST_F(DownloadRoutineTest, SignedInstallerRunsOnceFromTheCheckedBytesAndIsWaitedFor) {
    // The installer copies what is kept at the common data folder's path while it runs.
    const std::string kept = GetCommonDataFilePath(kInstallerFileName);
    const auto seen = m_home.path() / "kept-while-running";
    m_payload += "cp -p '" + kept + "' '" + seen.string() + "'\n";
    const std::string file = Published("2.0.10");
    const std::string url = Serve("good.bin", file);
    const Run run = RunJob(Job(url));
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.steps, (std::vector<int>{1, 3, 4, 6, 7, 9, 10}));
    // The installer had finished when the routine returned, ran once, and ran from the
    // sealed memory file, not from a path.
    const std::string record = Record();
    EXPECT_EQ(record.rfind("ran /dev/fd/", 0), 0u) << record;
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1);
    // Progress with the announced total, ending at the whole file.
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back().first, file.size());
    EXPECT_EQ(run.progress.back().second, std::optional<std::uint64_t>(file.size()));
    // The download was kept whole, for this user only, in a folder only this user can write,
    // while the installer ran, and is gone once it has run.
    EXPECT_EQ(test::ReadFileBytes(seen), file);
    struct stat st {};
    ASSERT_EQ(::stat(seen.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(IsPrivateFolder(kept.substr(0, kept.rfind('/') + 1)));
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(kept + ".part"));
}

// The installer goes to the common data folder (the deployment's, or the private one under
// the user's data folder), never to the user's own data folder beside config.json.
TEST_F(DownloadRoutineTest, TheJobKeepsTheInstallerInTheCommonDataFolder) {
    const UpgradeJob job = MakeUpgradeJob("https://updates.example/setup.bin", "2.0.10");
    const std::string configured = GetDeploymentSettings().commonDataDir;
    const std::string base =
        configured.empty() ? (m_home.path() / "data" / "Zentrel" / "Common").string() : configured;
    EXPECT_EQ(std::filesystem::path(job.targetPath).lexically_normal(),
              std::filesystem::path(base + "/Zentrel/ZentrelOTP64/ZentrelOtp64SetUp.exe")
                  .lexically_normal());
    EXPECT_EQ(job.targetPath, GetCommonDataFilePath(kInstallerFileName));
    EXPECT_NE(job.targetPath.rfind(GetLocalDataFolder(), 0), 0u) << job.targetPath;
    EXPECT_EQ(job.url, "https://updates.example/setup.bin");
    EXPECT_EQ(job.announcedVersion, "2.0.10");
}

TEST_F(DownloadRoutineTest, UntrustedInstallersStopAtStepFiveAndNeverRun) {
    const std::string good = Published("2.0.10");
    test::KeyAndCert stranger = test::MakeRoot("Zentrel OTP development code-signing CA");
    std::string foreign;
    std::string error;
    ASSERT_TRUE(devserver::SignInstaller(m_payload, "2.0.10", stranger.cert.get(),
                                         stranger.key.get(), nullptr, foreign, error));
    std::string tampered = good;
    tampered[m_payload.find("ran")] = 'R';
    std::string older = Published("2.0.1");

    struct Case {
        const char* name;
        std::string bytes;
        std::string announced;
    };
    const std::vector<Case> cases = {
        {"unsigned", m_payload, "2.0.10"},
        {"tampered", tampered, "2.0.10"},
        {"foreign", foreign, "2.0.10"},
        {"truncated", good.substr(0, good.size() - 1), "2.0.10"},
        {"trailer-only", good.substr(good.size() - kInstallerTrailerSize), "2.0.10"},
        {"older", older, "2.0.1"},
        {"not-announced", good, "2.0.11"},
    };
    for (const Case& c : cases) {
        const Run run = RunJob(Job(Serve(std::string(c.name) + ".bin", c.bytes), c.announced));
        EXPECT_FALSE(run.finished) << c.name;
        EXPECT_EQ(run.steps, (std::vector<int>{1, 3, 4, 5})) << c.name;
        // A refused file is not run and stays where it was downloaded to, as it came.
        EXPECT_EQ(test::ReadFileBytes(GetCommonDataFilePath(kInstallerFileName)), c.bytes)
            << c.name;
    }
    EXPECT_EQ(Record(), "");

    // No code-signing anchor in the build: even the good file is refused.
    UpgradeJob job = Job(Serve("good.bin", good));
    job.signingAnchorPem.clear();
    EXPECT_EQ(RunJob(job).steps, (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(Record(), "");
    // And a new attempt with everything in order runs it.
    EXPECT_TRUE(RunJob(Job(Serve("good.bin", good))).finished);
    EXPECT_NE(Record(), "");
}

TEST_F(DownloadRoutineTest, TransportRefusalsStopAtStepTwo) {
    const std::string good = Published("2.0.10");
    const std::string url = Serve("good.bin", good);
    const std::string plain =
        "http://localhost:" + std::to_string(m_server->Port()) + "/otp/download/good.bin";

    UpgradeJob small = Job(url);
    small.limits.maxBytes = good.size() - 1;
    UpgradeJob otherAnchor = Job(url);
    otherAnchor.serverAnchorPem = test::MakeRoot("other").CertPem();

    const std::pair<const char*, UpgradeJob> cases[] = {
        {"http", Job(plain)},       {"missing", Job(url + "-missing")},
        {"oversized", small},       {"unknown server certificate", otherAnchor},
        {"empty address", Job("")},
    };
    for (const auto& [name, job] : cases) {
        const Run run = RunJob(job);
        EXPECT_FALSE(run.finished) << name;
        EXPECT_EQ(run.steps, (std::vector<int>{1, 2})) << name;
    }
    EXPECT_EQ(Record(), "");
}

TEST_F(DownloadRoutineTest, AFolderOthersCanWriteIsRefusedBeforeDownloading) {
    ASSERT_TRUE(EnsureCommonDataFolder());
    const std::string kept = GetCommonDataFilePath(kInstallerFileName);
    const std::string folder = kept.substr(0, kept.rfind('/'));
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const Run run = RunJob(Job(Serve("good.bin", Published("2.0.10"))));
    EXPECT_EQ(run.steps, (std::vector<int>{1, 2}));
    EXPECT_TRUE(run.progress.empty());
    EXPECT_EQ(Record(), "");
    ::chmod(folder.c_str(), 0700);
}

TEST_F(DownloadRoutineTest, AnInstallerThatCannotStartIsStepEight) {
    // Signed and trusted, but not a program: no "#!" line and no ELF header.
    const auto source = m_home.path() / "notes.txt";
    test::WriteFileBytes(source, "just some text\n");
    std::string path;
    ASSERT_TRUE(m_server->PublishInstaller(source, "2.0.10", path));
    const std::string url = "https://localhost:" + std::to_string(m_server->Port()) + path;
    const Run run = RunJob(Job(url));
    EXPECT_FALSE(run.finished);
    EXPECT_EQ(run.steps, (std::vector<int>{1, 3, 4, 6, 7, 8}));
}

TEST_F(DownloadRoutineTest, AnInstallerThatFailsIsNotReportedAsFinished) {
    // Trusted and started, but the installer itself ends with a failure: a non-zero status
    // (a refused or broken install) or a signal.
    for (const char* ending : {"exit 3", "kill -KILL $$"}) {
        SCOPED_TRACE(ending);
        m_payload = "#!/bin/sh\necho \"ran $0\" >> '" + m_record.string() + "'\n" + ending + "\n";
        const std::string url = Serve("failing.bin", Published("2.0.10"));
        const Run run = RunJob(Job(url));
        EXPECT_FALSE(run.finished);
        EXPECT_EQ(run.steps, (std::vector<int>{1, 3, 4, 6, 7, kStepInstallerFailed}));
        EXPECT_NE(Record(), "");
        EXPECT_FALSE(std::filesystem::exists(GetCommonDataFilePath(kInstallerFileName)));
        std::filesystem::remove(m_record);
    }
}

// A file filled in pieces: read back before it is sealed, cut after the payload, and
// unchangeable once sealed.
TEST(SealedInstallerTest, PiecesAreSealedUpToTheGivenLength) {
    SealedInstaller sealed;
    ASSERT_TRUE(sealed.Open());
    ASSERT_TRUE(sealed.Append("#!/bin/sh\n"));
    ASSERT_TRUE(sealed.Append("exit 0\nstatement"));
    EXPECT_EQ(sealed.Written(), 26u);
    std::string bytes;
    ASSERT_TRUE(sealed.ReadAt(17, 9, bytes));
    EXPECT_EQ(bytes, "statement");
    EXPECT_FALSE(sealed.ReadAt(20, 7, bytes)) << "past the end";
    EXPECT_FALSE(sealed.IsValid()) << "not sealed yet";
    ASSERT_TRUE(sealed.Seal(17));
    EXPECT_TRUE(sealed.IsValid());
    EXPECT_EQ(sealed.Bytes(), "#!/bin/sh\nexit 0\n");
    EXPECT_FALSE(sealed.Append("more")) << "a sealed file takes nothing more";
    EXPECT_EQ(sealed.Bytes(), "#!/bin/sh\nexit 0\n");

    // Nothing to seal, or more than was written: nothing is held.
    for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{5}}) {
        SealedInstaller other;
        ASSERT_TRUE(other.Open());
        ASSERT_TRUE(other.Append("abcd"));
        EXPECT_FALSE(other.Seal(length)) << length;
        EXPECT_FALSE(other.IsValid());
        EXPECT_TRUE(other.Bytes().empty());
    }
}

// The peak memory (VmHWM) of this process, in bytes.
std::uint64_t PeakMemory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoull(line.substr(6)) * 1024;
        }
    }
    return 0;
}

// Run in a child process of its own (see the next test), so its peak memory is the
// download's: the job comes in files of the folder named by the environment.
TEST(DownloadRoutineChild, RunsTheJobAndReportsItsPeakMemory) {
    const char* dir = std::getenv("ZOTP_DOWNLOAD_CHILD_DIR");
    if (dir == nullptr) {
        GTEST_SKIP() << "runs as the child of ALargeInstallerIsHeldInMemoryOnce";
    }
    const std::filesystem::path folder(dir);
    UpgradeJob job;
    job.url = test::ReadFileBytes(folder / "url");
    job.announcedVersion = "2.0.10";
    job.ownVersion = "2.0.2";
    job.signingAnchorPem = test::ReadFileBytes(folder / "signing.pem");
    job.serverAnchorPem = test::ReadFileBytes(folder / "server.pem");
    job.targetPath = GetCommonDataFilePath(kInstallerFileName);
    job.limits.connectTimeoutSec = 10;
    job.limits.readTimeoutSec = 30;
    const std::uint64_t before = PeakMemory();
    ASSERT_GT(before, 0u);
    EXPECT_TRUE(RunDownloadRoutine(job, {}));
    test::WriteFileBytes(folder / "growth", std::to_string(PeakMemory() - before));
}

TEST_F(DownloadRoutineTest, ALargeInstallerIsHeldInMemoryOnce) {
    // A 24 MiB installer: a script that records its run, then filler it never reads.
    constexpr std::size_t kFiller = 24u << 20;
    m_payload += "exit 0\n" + std::string(kFiller, '#');
    const std::string file = Published("2.0.10");
    const std::filesystem::path job = m_home.path() / "child-job";
    std::filesystem::create_directory(job);
    test::WriteFileBytes(job / "url", Serve("large.bin", file));
    test::WriteFileBytes(job / "signing.pem", test::ReadFileBytes(m_server->CodeSigningCaPath()));
    test::WriteFileBytes(job / "server.pem", test::ReadFileBytes(m_server->CaPemPath()));

    test::ScopedEnv childDir("ZOTP_DOWNLOAD_CHILD_DIR", job.string());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=DownloadRoutineChild.*";
    char* const argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (job / "log").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string output = test::ReadFileBytes(log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    const std::string record = Record();
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << record;

    // The sealed memory file counts once, as it must; a second whole copy (the body, or the
    // signed content joined for the check) would add another 24 MiB.
    const std::uint64_t growth = std::stoull(test::ReadFileBytes(job / "growth"));
    EXPECT_LT(growth, file.size() * 3 / 2) << "peak memory grew by " << (growth >> 20) << " MiB";
}

}  // namespace
}  // namespace zotp
