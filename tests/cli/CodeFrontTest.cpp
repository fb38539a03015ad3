// The companion's front: "code" runs without the TLS, HTTP and JPEG libraries, and every
// other command line reaches the full companion beside it unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CliProcess.h"
#include "pin/PinOperations.h"
#include "seal/KeyPolicy.h"
#include "storage/CurrentCredential.h"
#include "storage/ParamEx.h"
#include "support/SoftwareTpm.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

namespace fs = std::filesystem;
using test::BuildProgram;
using test::NeededLibraries;
using test::RunProcess;
using test::ScopedEnv;
using test::TempDir;

TEST(CodeFront, LoadsNoNetworkOrPictureLibrary) {
    const std::string front = NeededLibraries(BuildProgram("zentrel-otp-cli"));
    ASSERT_NE(front.find("libc.so"), std::string::npos) << "objdump gave no dynamic section";
    for (const char* library :
         {"libssl", "libcrypto", "httplib", "libjpeg", "Qt6", "jsoncpp", "libtss2"}) {
        EXPECT_EQ(front.find(library), std::string::npos) << library << " in\n" << front;
    }
#ifdef ZOTP_FRONT_OWN_RUNTIME
    // The C++ runtime is linked in: the front's only library is the C library.
    for (const char* library : {"libstdc++", "libgcc_s", "libm."}) {
        EXPECT_EQ(front.find(library), std::string::npos) << library << " in\n" << front;
    }
#endif
    // The full companion still has them: the check above looks at the right thing.
    const std::string full = NeededLibraries(BuildProgram("zentrel-otp-cli-full"));
    EXPECT_NE(full.find("libssl"), std::string::npos) << full;
    EXPECT_NE(full.find("libtss2-esys"), std::string::npos) << full;
}

TEST(CodeFront, HandsOtherCommandLinesToTheFullCompanion) {
    TempDir scratch;
    const auto help = RunProcess({BuildProgram("zentrel-otp-cli"), "--help"}, "", scratch.path());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("check-server"), std::string::npos) << help.out;
    const auto unknown =
        RunProcess({BuildProgram("zentrel-otp-cli"), "no-such-command", "x"}, "", scratch.path());
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown command 'no-such-command'"), std::string::npos)
        << unknown.err;
}

TEST(CodeFront, SaysWhenTheFullCompanionIsMissing) {
    TempDir alone;
    TempDir scratch;
    const fs::path copy = alone.path() / "zentrel-otp-cli";
    fs::copy_file(BuildProgram("zentrel-otp-cli"), copy);
    const auto result = RunProcess({copy.string(), "--help"}, "", scratch.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("zentrel-otp-cli-full"), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());
}

// The front reads every config.json the program writes by itself (a copy of it alone
// prints the code), and hands a file of any other shape, here one with a comment, to the
// full companion, which reads it with the JSON library.
TEST(CodeFront, ReadsWrittenFilesItselfAndHandsOtherShapesOver) {
    TempDir data;
    TempDir alone;
    TempDir scratch;
    const ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
    CurrentCredential.Clear();
    CurrentCredential.itCode = "zhangsan";
    CurrentCredential.deviceId = "88885A6B7C8D89E0F8412A8B3C48D5E68F7A8B9C";
    CurrentCredential.keyHex = "3132333435363738393031323334353A";
    ASSERT_TRUE(SetPin("Pin-1234"));
    CurrentCredential.Clear();
    const fs::path copy = alone.path() / "zentrel-otp-cli";
    fs::copy_file(BuildProgram("zentrel-otp-cli"), copy);

    const auto written = RunProcess({copy.string(), "code"}, "Pin-1234\n", scratch.path());
    EXPECT_EQ(written.exitCode, 0) << written.err;
    EXPECT_EQ(written.out.size(), 7u) << written.out;

    const std::string canonical = test::ReadFileBytes(GetConfigFilePath());
    ASSERT_EQ(canonical.front(), '{');
    test::WriteFileBytes(GetConfigFilePath(), "{ // enrolled here\n" + canonical.substr(1));
    const auto handedOver = RunProcess({copy.string(), "code"}, "Pin-1234\n", scratch.path());
    EXPECT_EQ(handedOver.exitCode, 1);
    EXPECT_NE(handedOver.err.find("cannot start"), std::string::npos) << handedOver.err;
    EXPECT_TRUE(handedOver.out.empty());
    const auto full =
        RunProcess({BuildProgram("zentrel-otp-cli"), "code"}, "Pin-1234\n", scratch.path());
    EXPECT_EQ(full.exitCode, 0) << full.err;
    EXPECT_EQ(full.out.size(), 7u) << full.out;
}

// A hardened file opens in the front itself (a copy of it alone prints the code); a tpm
// file goes to the full companion before the PIN is read, and opens there through the TPM.
TEST(CodeFront, OpensHardenedSlotsItselfAndHandsTpmSlotsOver) {
    TempDir data;
    TempDir alone;
    TempDir scratch;
    test::SoftwareTpm tpm(scratch.path() / "tpm");
    ASSERT_TRUE(tpm.Start()) << tpm.error();
    const ScopedEnv xdg("XDG_DATA_HOME", data.path().string());
    const ScopedEnv tpmDevice("ZOTP_TPM", tpm.Tcti());
    const fs::path copy = alone.path() / "zentrel-otp-cli";
    fs::copy_file(BuildProgram("zentrel-otp-cli"), copy);
    auto enrol = [](KeyProtectionPolicy policy, const std::string& tcti) {
        SetKeyProtectionForTests(KeyProtectionSettings{policy, tcti});
        CurrentCredential.Clear();
        CurrentCredential.itCode = "zhangsan";
        CurrentCredential.deviceId = "88885A6B7C8D89E0F8412A8B3C48D5E68F7A8B9C";
        CurrentCredential.keyHex = "3132333435363738393031323334353A";
        const bool stored = SetPin("Pin-1234");
        CurrentCredential.Clear();
        SetKeyProtectionForTests(std::nullopt);
        return stored;
    };

    ASSERT_TRUE(enrol(KeyProtectionPolicy::Hardened, tpm.Tcti()));
    const auto hardened = RunProcess({copy.string(), "code"}, "Pin-1234\n", scratch.path());
    EXPECT_EQ(hardened.exitCode, 0) << hardened.err;
    EXPECT_EQ(hardened.out.size(), 7u) << hardened.out;
    const auto wrong = RunProcess({copy.string(), "code"}, "Pin-9999\n", scratch.path());
    EXPECT_EQ(wrong.exitCode, 4) << wrong.err;

    ASSERT_TRUE(enrol(KeyProtectionPolicy::Tpm, tpm.Tcti()));
    const auto handedOver = RunProcess({copy.string(), "code"}, "Pin-1234\n", scratch.path());
    EXPECT_EQ(handedOver.exitCode, 1);
    EXPECT_NE(handedOver.err.find("cannot start"), std::string::npos) << handedOver.err;
    const auto viaTpm =
        RunProcess({BuildProgram("zentrel-otp-cli"), "code"}, "Pin-1234\n", scratch.path());
    EXPECT_EQ(viaTpm.exitCode, 0) << viaTpm.err;
    EXPECT_EQ(viaTpm.out.size(), 7u) << viaTpm.out;

    // The TPM cleared: the companion says the key is gone, not that the PIN is wrong.
    ASSERT_TRUE(tpm.Tool("tpm2_clear"));
    const auto gone =
        RunProcess({BuildProgram("zentrel-otp-cli"), "code"}, "Pin-1234\n", scratch.path());
    EXPECT_EQ(gone.exitCode, 3);
    EXPECT_NE(gone.err.find("TPM that sealed the key is gone"), std::string::npos) << gone.err;
}

}  // namespace
}  // namespace zotp
