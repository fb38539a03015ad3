// The download routine against the development server in this process: a signed installer
// that records its run goes through every step and runs once, exactly as checked; every
// tampered, unsigned, foreign, older, oversized or badly addressed one stops at step 5 (or
// 2 for the transport) and never runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "DevServer.h"
#include "InstallerSigner.h"
#include "TestPki.h"
#include "storage/DataFolders.h"
#include "support/TestSupport.h"
#include "update/DownloadRoutine.h"
#include "update/InstallerLayout.h"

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
    // The download is kept, for this user only, in a folder only this user can write.
    const std::string kept = GetCommonDataFilePath(kInstallerFileName);
    EXPECT_EQ(test::ReadFileBytes(kept), file);
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(IsPrivateFolder(kept.substr(0, kept.rfind('/') + 1)));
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
        std::filesystem::remove(m_record);
    }
}

}  // namespace
}  // namespace zotp
