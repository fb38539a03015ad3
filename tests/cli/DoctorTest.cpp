// zentrel-otp-cli doctor as a process against the development server on loopback, with
// each failure made on purpose: its status and hint, and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <openssl/pem.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>

#include "CliServerFixture.h"
#include "DevServer.h"
#include "TestPki.h"
#include "pin/PinOperations.h"
#include "seal/KeyPolicy.h"
#include "storage/CurrentCredential.h"
#include "storage/DataFolders.h"
#include "storage/ParamEx.h"
#include "support/RootSettingsDir.h"
#include "support/SoftwareTpm.h"

namespace zotp::test {
namespace {

namespace fs = std::filesystem;

// What one run of doctor gave: the exit status, the checks array from its JSON, and the text of
// both streams for failure messages and searches.
struct Doctor {
    int exitCode = -1;
    Json::Value checks;
    std::string raw;

    // The check of that name; null when doctor printed none.
    Json::Value Check(const std::string& name) const {
        // The first match wins where a name occurs twice. A null checks value has no elements, so
        // the loop is skipped.
        for (const Json::Value& c : checks) {
            if (c["check"].asString() == name) {
                return c;
            }
        }
        return Json::Value();
    }
    // A check that is not there gives null, whose status reads as an empty string, so a comparison
    // with an expected status fails instead of throwing.
    std::string Status(const std::string& name) const { return Check(name)["status"].asString(); }
    std::string Detail(const std::string& name) const { return Check(name)["detail"].asString(); }
    bool HasHint(const std::string& name) const { return Check(name)["hint"].isString(); }
};

class DoctorTest : public CliServerTest {
protected:
    // The ScopedEnv members below are built with the fixture object, so their values are already
    // in place when the base SetUp runs.
    void SetUp() override {
        CliServerTest::SetUp();
        // An enrolment, so config.json is there and parses.
        CurrentCredential.keyHex = "00112233445566778899AABBCCDDEEFF";
        CurrentCredential.itCode = "tester";
        CurrentCredential.deviceId = "8888" + std::string(36, 'A');
        ASSERT_TRUE(SetPin("123456"));
        // This process drops the key again. Doctor runs as a process of its own and learns of the
        // enrolment from the file.
        CurrentCredential.Clear();
    }

    Doctor Run() {
        const ProcessResult r = Cli({"doctor", "--json"});
        Doctor d;
        d.exitCode = r.exitCode;
        d.raw = r.out + r.err;
        Json::Value root;
        // Standard output alone is parsed, so it has to be JSON throughout; standard error goes
        // into raw.
        std::istringstream in(r.out);
        std::string errors;
        Json::CharReaderBuilder builder;
        EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << r.out << r.err;
        // Checked on each run: "ok" is true exactly when the exit status is 0. Warnings do not
        // change either, as the certificate with 10 days left shows.
        EXPECT_EQ(root["ok"].asBool(), r.exitCode == 0) << r.out;
        d.checks = root["checks"];
        return d;
    }

    // A development server whose own certificate (signed by a root of this test's) is valid
    // from now+from to now+to seconds; the trust anchor becomes that root.
    void ServeCertificate(long from, long to) {
        // The server is stopped before its certificate and key files are replaced, and started
        // again once both are written.
        m_server->Stop();
        const KeyAndCert root = MakeRoot("Doctor Test Root");
        const KeyAndCert leaf =
            MakeServerCert(root, "localhost", "DNS:localhost,IP:127.0.0.1", from, to);
        const fs::path dir = m_dir.path() / "server";
        WriteFileBytes(dir / "server.pem", leaf.CertPem());
        BIO* bio = BIO_new(BIO_s_mem());
        // No cipher and no passphrase are given, so the key is written as unencrypted PEM.
        PEM_write_bio_PrivateKey(bio, leaf.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        // BIO_get_mem_data hands out a pointer into the BIO's own buffer, so the bytes are copied
        // into a string before BIO_free.
        const long size = BIO_get_mem_data(bio, &data);
        WriteFileBytes(dir / "server-key.pem", std::string(data, static_cast<std::size_t>(size)));
        BIO_free(bio);
        WriteFileBytes(m_scratch.path() / "root.pem", root.CertPem());
        // The old override goes before the new one is made. With a plain assignment the new object
        // would be built first and the old one destroyed after it, so whatever the old destructor
        // puts back would win.
        m_anchorEnv.reset();
        m_anchorEnv = std::make_unique<ScopedEnv>("ZOTP_TRUST_ANCHOR",
                                                  (m_scratch.path() / "root.pem").string());
        ASSERT_TRUE(m_server->Start()) << m_server->ErrorText();
        // Set again after Start, so that the port is the one the restarted server really has.
        m_serverEnv.reset();
        m_serverEnv = std::make_unique<ScopedEnv>("ZOTP_SERVER",
                                                  "localhost:" + std::to_string(m_server->Port()));
    }

    // A path that does not exist keeps the settings of the machine running the tests out of the
    // results.
    ScopedEnv m_system{"ZOTP_SYSTEM_SETTINGS", "/nonexistent/zentrel-otp.conf"};
    ScopedEnv m_updates{"ZOTP_UPDATES", std::nullopt};
    // With no display or session bus given, the desktop session check reads "not checked", which
    // EverythingRightExitsZero expects.
    ScopedEnv m_display{"DISPLAY", std::nullopt};
    ScopedEnv m_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", std::nullopt};
};

TEST_F(DoctorTest, EverythingRightExitsZero) {
    const Doctor d = Run();
    EXPECT_EQ(d.exitCode, 0) << d.raw;
    for (const Json::Value& c : d.checks) {
        EXPECT_NE(c["status"].asString(), "failed") << c.toStyledString();
        // A hint is missing exactly when there is nothing to act on. Both directions count: an ok
        // check must not carry a hint, and a warning must.
        EXPECT_EQ(c["hint"].isNull(),
                  c["status"].asString() == "ok" || c["status"].asString() == "not checked")
            << c.toStyledString();
    }
    EXPECT_EQ(d.Status("server TLS"), "ok") << d.raw;
    EXPECT_NE(d.Detail("server TLS").find("expires in"), std::string::npos);
    EXPECT_EQ(d.Status("server connection"), "ok");
    EXPECT_EQ(d.Status("version check"), "ok") << d.Detail("version check");
    EXPECT_EQ(d.Status("clock"), "ok") << d.Detail("clock");
    EXPECT_EQ(d.Status("config.json"), "ok");
    EXPECT_NE(d.Detail("config.json").find("login tester"), std::string::npos);
    EXPECT_NE(d.Detail("setting server").find("ZOTP_SERVER"), std::string::npos);
    EXPECT_EQ(d.Detail("setting client-key").find(kClientKey), std::string::npos);
    // raw holds both streams, so this covers the other checks and any error text as well as the
    // setting's own line.
    EXPECT_EQ(d.raw.find(kClientKey), std::string::npos) << "the client key is a secret";
    EXPECT_EQ(d.Status("desktop session"), "not checked");

    // The text form: one line a check, the same verdicts.
    const ProcessResult text = Cli({"doctor"});
    EXPECT_EQ(text.exitCode, 0);
    // The spaces are part of the expected text: the status is padded before the name, and another
    // column width breaks this match.
    EXPECT_NE(text.out.find("ok          server TLS: "), std::string::npos) << text.out;
}

TEST_F(DoctorTest, ServerDown) {
    m_server->Stop();
    const Doctor d = Run();
    EXPECT_EQ(d.exitCode, 1);
    EXPECT_EQ(d.Status("server connection"), "failed") << d.raw;
    EXPECT_TRUE(d.HasHint("server connection"));
    // Without a connection there is no version to ask for, so the check is reported as not made
    // and not as a second failure.
    EXPECT_EQ(d.Status("version check"), "not checked");
}

TEST_F(DoctorTest, WrongAnchor) {
    // The server keeps its certificate and just the anchor changes, so trust is the one thing that
    // can fail.
    WriteFileBytes(m_scratch.path() / "other.pem", MakeRoot("Some Other Root").CertPem());
    m_anchorEnv.reset();
    m_anchorEnv =
        std::make_unique<ScopedEnv>("ZOTP_TRUST_ANCHOR", (m_scratch.path() / "other.pem").string());
    const Doctor d = Run();
    EXPECT_EQ(d.exitCode, 1);
    EXPECT_EQ(d.Status("server TLS"), "failed") << d.raw;
    EXPECT_NE(d.Detail("server TLS").find("not trusted"), std::string::npos);
    EXPECT_NE(d.Check("server TLS")["hint"].asString().find("trust-anchor"), std::string::npos);
}

TEST_F(DoctorTest, ExpiredAndSoonExpiringCertificates) {
    constexpr long kDay = 86400;
    // Valid from 30 days ago until 2 days ago. The helper also makes the signing root the trust
    // anchor, so the dates are the only reason to refuse it.
    ServeCertificate(-30 * kDay, -2 * kDay);
    Doctor d = Run();
    EXPECT_EQ(d.exitCode, 1);
    EXPECT_EQ(d.Status("server TLS"), "failed") << d.raw;
    EXPECT_NE(d.Detail("server TLS").find("expired"), std::string::npos) << d.Detail("server TLS");

    // The extra hour keeps the count of whole days at 10 while the test runs; with exactly 10
    // days, one second later just 9 whole days would be left.
    ServeCertificate(-kDay, 10 * kDay + 3600);
    d = Run();
    // A warning leaves the exit status at 0, unlike the expired certificate above.
    EXPECT_EQ(d.exitCode, 0) << d.raw;
    EXPECT_EQ(d.Status("server TLS"), "warning") << d.raw;
    EXPECT_NE(d.Detail("server TLS").find("expires in 10 days"), std::string::npos)
        << d.Detail("server TLS");
    EXPECT_TRUE(d.HasHint("server TLS"));
}

TEST_F(DoctorTest, ServerClockShifted) {
    // The server's time is 600 s ahead of this machine's, so from doctor's side the local clock is
    // the one that is behind.
    m_server->SetClock([] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count() +
               600;
    });
    const Doctor d = Run();
    EXPECT_EQ(d.Status("clock"), "warning") << d.raw;
    EXPECT_NE(d.Detail("clock").find("behind"), std::string::npos) << d.Detail("clock");
    EXPECT_TRUE(d.HasHint("clock"));
}

TEST_F(DoctorTest, DamagedAndOpenConfigFiles) {
    const std::string config = GetConfigFilePath();
    // The text stops after a comma inside the object, so it cannot be parsed.
    WriteFileBytes(config, "{\"ITCode\": \"tester\", ");
    // The mode is set to owner only, so the damage is what gets reported here.
    chmod(config.c_str(), 0600);
    Doctor d = Run();
    EXPECT_EQ(d.exitCode, 1);
    EXPECT_EQ(d.Status("config.json"), "failed") << d.raw;
    EXPECT_NE(d.Detail("config.json").find("damaged"), std::string::npos);
    EXPECT_TRUE(d.HasHint("config.json"));

    // The content is still damaged: the open permissions must be reported even for a file that
    // does not parse.
    chmod(config.c_str(), 0644);
    d = Run();
    EXPECT_EQ(d.Status("config.json"), "failed") << d.raw;
    EXPECT_NE(d.Detail("config.json").find("open to others"), std::string::npos);
}

TEST_F(DoctorTest, UnsafeAndUnusableSystemSettings) {
    RootSettingsDir dir;
    // unavailable() holds the reason when such a directory cannot be had here, and the test is
    // then skipped, not failed.
    if (!dir.unavailable().empty()) {
        GTEST_SKIP() << dir.unavailable();
    }
    // The line in the file is a good one; what is wrong is the owner, uid 65534.
    const auto unsafe = dir.Write("unsafe.conf", "updates = off\n", 0644, 65534);
    ScopedEnv path("ZOTP_SYSTEM_SETTINGS", unsafe.string());
    Doctor d = Run();
    EXPECT_EQ(d.exitCode, 1);
    EXPECT_EQ(d.Status("system settings file"), "failed") << d.raw;
    EXPECT_NE(d.Detail("system settings file").find("uid 65534"), std::string::npos);
    EXPECT_TRUE(d.HasHint("system settings file"));
    // The refused file says updates = off, yet the value comes from the build: nothing is taken
    // from a file that was refused.
    EXPECT_NE(d.Detail("setting updates").find("from the build"), std::string::npos);

    // Two faults of different weight: a help-url that is not https fails its setting, while the
    // unknown name "update" gives a warning. The file as such stays "ok", so the exit status of 1
    // comes from the setting.
    const auto unusable =
        dir.Write("unusable.conf", "help-url = http://help.example/\nupdate = off\n");
    ScopedEnv path2("ZOTP_SYSTEM_SETTINGS", unusable.string());
    d = Run();
    EXPECT_EQ(d.exitCode, 1);
    EXPECT_EQ(d.Status("system settings file"), "ok") << d.raw;
    EXPECT_EQ(d.Status("setting help-url"), "failed");
    EXPECT_NE(d.Detail("setting help-url").find("https"), std::string::npos);
    EXPECT_EQ(d.Status("settings file line"), "warning");
    EXPECT_NE(d.Detail("settings file line").find("update: unknown"), std::string::npos);
}

// The kind of the sealed key and of new PINs, and the TPM where a key or the policy needs it.
TEST_F(DoctorTest, KeyProtectionAndTheTpm) {
    // A hardened file is an enrolment with one sealed key, and says which kind it is.
    SetKeyProtectionForTests(KeyProtectionSettings{KeyProtectionPolicy::Hardened, ""});
    // SetUp has already enrolled once. This second SetPin runs under the Hardened override, and
    // config.json must then report one sealed key of that kind.
    CurrentCredential.keyHex = "00112233445566778899AABBCCDDEEFF";
    CurrentCredential.itCode = "tester";
    CurrentCredential.deviceId = "8888" + std::string(36, 'A');
    ASSERT_TRUE(SetPin("123456"));
    CurrentCredential.Clear();
    // The override holds in this process alone; the doctor process gets its policy from
    // ZOTP_KEY_PROTECTION.
    SetKeyProtectionForTests(std::nullopt);
    {
        ScopedEnv kind("ZOTP_KEY_PROTECTION", "hardened");
        const Doctor d = Run();
        EXPECT_EQ(d.exitCode, 0) << d.raw;
        EXPECT_EQ(d.Status("config.json"), "ok") << d.raw;
        EXPECT_NE(d.Detail("config.json").find("1 sealed key (hardened)"), std::string::npos);
        EXPECT_EQ(d.Status("key protection"), "ok");
        // The check must be absent altogether, not present as "not checked".
        EXPECT_TRUE(d.Check("TPM").isNull()) << "no TPM is needed for hardened";
    }
    struct Case {
        const char* policy;
        bool tpmAnswers;
        const char* status;
        int exitCode;
    };
    TempDir scratch;
    SoftwareTpm tpm(scratch.path() / "tpm");
    ASSERT_TRUE(tpm.Start()) << tpm.error();
    // The same missing TPM is a failure under "tpm", which demands one, and a warning with exit
    // status 0 under "best".
    for (const Case& c : {Case{"tpm", true, "ok", 0}, Case{"tpm", false, "failed", 1},
                          Case{"best", false, "warning", 0}}) {
        SCOPED_TRACE(std::string(c.policy) + (c.tpmAnswers ? " with" : " without") + " a TPM");
        ScopedEnv kind("ZOTP_KEY_PROTECTION", c.policy);
        // The software TPM runs through all three cases; "without" means that doctor is pointed at
        // a device path that does not exist.
        ScopedEnv device("ZOTP_TPM", c.tpmAnswers ? tpm.Tcti() : "device:/nonexistent/tpmrm0");
        const Doctor d = Run();
        EXPECT_EQ(d.exitCode, c.exitCode) << d.raw;
        EXPECT_EQ(d.Status("TPM"), c.status) << d.raw;
        EXPECT_EQ(d.HasHint("TPM"), !c.tpmAnswers);
        if (c.tpmAnswers) {
            EXPECT_NE(d.Detail("TPM").find("0 of "), std::string::npos) << d.Detail("TPM");
        }
        // The hardened key is sealed again as tpm at its next unlock, where a TPM answers.
        EXPECT_EQ(d.Detail("key protection").find("sealed again as tpm") != std::string::npos,
                  c.tpmAnswers)
            << d.Detail("key protection");
    }
}

// A running copy holds this user's single-instance lock; doctor finds it without taking it.
TEST_F(DoctorTest, RunningCopyIsFoundThroughItsLock) {
    const fs::path runtime = m_scratch.path() / "run";
    fs::create_directories(runtime / "zentrel-otp");
    // create_directories leaves the modes to the umask, so both directories are set to owner only.
    chmod(runtime.c_str(), 0700);
    chmod((runtime / "zentrel-otp").c_str(), 0700);
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
    const std::string lock = (runtime / "zentrel-otp" / "ZentrelOTP64.lock").string();
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a lock held elsewhere fail at once instead of hanging the test.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Doctor d = Run();
    EXPECT_EQ(d.Status("running copy"), "ok") << d.raw;
    // The descriptor was opened with O_CLOEXEC, so the doctor process had no copy and this close
    // releases the lock. The lock file stays behind, and the next run must tell the file from a
    // held lock.
    close(fd);
    d = Run();
    EXPECT_EQ(d.Status("running copy"), "warning") << d.raw;
    EXPECT_TRUE(d.HasHint("running copy"));
}

}  // namespace
}  // namespace zotp::test
