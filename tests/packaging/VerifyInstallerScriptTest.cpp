// scripts/verify-installer.sh decides as the program: every installer of the program's
// table of crafted installers is trusted by the script exactly when the program trusts it,
// with the same version; --install then runs the checked payload as the program does (an
// ELF program as it is, a script by its #! line, nothing else).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "CraftedInstallers.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

struct ScriptRun {
    int status = -1;
    std::string out;
};

ScriptRun Verify(const test::TempDir& dir, const std::string& file, const std::string& anchor,
                 const char* option = "") {
    const auto path = [&](const char* name) { return (dir.path() / name).string(); };
    test::WriteFileBytes(path("installer"), file);
    test::WriteFileBytes(path("anchor.pem"), anchor);
    const std::string command = std::string("cd '") + dir.path().string() + "' && bash " +
                                ZOTP_SOURCE_DIR + "/scripts/verify-installer.sh " + option +
                                " installer anchor.pem >out 2>&1";
    const int raw = std::system(command.c_str());
    ScriptRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = test::ReadFileBytes(path("out"));
    return run;
}

// Run in the test's folder, the script marks that it ran there.
const char kPayload[] = "#!/bin/sh\necho \"$0\" > ran\n";

TEST(VerifyInstallerScriptTest, TrustsExactlyWhatTheProgramTrusts) {
    test::TempDir dir;
    const std::string elf = test::ReadFileBytes("/bin/true");
    int rows = 0;
    for (const test::CraftedInstaller& row : test::MakeCraftedInstallers(kPayload, elf)) {
        ++rows;
        const ScriptRun run = Verify(dir, row.file, row.anchorPem);
        if (row.trusted) {
            EXPECT_EQ(run.status, 0) << row.label << ": " << run.out;
            EXPECT_EQ(run.out, "trusted: version 2.0.10\n") << row.label;
        } else {
            EXPECT_EQ(run.status, 1) << row.label << ": " << run.out;
            EXPECT_NE(run.out.find("not trusted"), std::string::npos)
                << row.label << ": " << run.out;
        }
    }
    EXPECT_GT(rows, 30);
}

TEST(VerifyInstallerScriptTest, InstallRunsTheCheckedPayloadAsTheProgramDoes) {
    const test::KeyAndCert root = test::MakeRoot("code-signing root");
    const test::KeyAndCert signer = test::MakeSigner(root, "codeSigning");
    test::TempDir dir;
    // An ELF program runs as it is: /bin/true ends with 0 (a shell would refuse it).
    const std::string elf = test::ReadFileBytes("/bin/true");
    ScriptRun run = Verify(dir, test::Sign(elf, "2.0.10", signer), root.CertPem(), "--install");
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string fails = test::ReadFileBytes("/bin/false");
    run = Verify(dir, test::Sign(fails, "2.0.10", signer), root.CertPem(), "--install");
    EXPECT_EQ(run.status, 1) << run.out;
    // A script by its #! line, from the private copy of the checked bytes.
    run = Verify(dir, test::Sign(kPayload, "2.0.10", signer), root.CertPem(), "--install");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "ran")) << run.out;
    // A file that is neither is not run, as the program cannot execute it either.
    run = Verify(dir, test::Sign("echo ran > ran-anyway\n", "2.0.10", signer), root.CertPem(),
                 "--install");
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran-anyway"));
    // A file not trusted is never run.
    run = Verify(dir, test::Sign(elf, "2.0.10", test::MakeSigner(root, "")), root.CertPem(),
                 "--install");
    EXPECT_EQ(run.status, 1) << run.out;
}

}  // namespace
}  // namespace zotp
