// The development server's code-signing CA, its publish and sign commands, and the signed
// download it serves over HTTPS, checked with the program's own trust check.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <sstream>

#include "AdminCommand.h"
#include "DevServer.h"
#include "server/ServerTestSupport.h"
#include "support/TestSupport.h"
#include "update/InstallerTrust.h"

namespace zotp {
namespace {

constexpr char kVersionPath[] = "/otp/pcotp/pcotp!checkPC64Version.action";

// Runs the command inside the test process with an empty input stream, so a command that reads
// input meets its end at once. When out is given it receives normal output followed by error
// output, which lets a failed assertion print the reason.
int Admin(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::istringstream in;
    std::ostringstream output;
    std::ostringstream errors;
    const int code = devserver::RunAdminCommand(args, in, output, errors);
    if (out != nullptr) {
        *out = output.str() + errors.str();
    }
    return code;
}

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a regular
// file's 0100600 becomes 0600. A file that can't be examined gives 0, which fails the comparisons
// with 0644 and 0600.
mode_t ModeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Each test starts with its own data folder and newly made certificates. A failed assertion in
// SetUp keeps the test body from running on a half-made folder.
class PublishInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = scratch.path() / "otp-dev";
        ASSERT_EQ(Admin({"init", "--data", data.string()}), 0);
        installer = scratch.path() / "setup.sh";
        test::WriteFileBytes(installer, payload);
    }

    test::TempDir scratch;
    std::filesystem::path data;
    std::filesystem::path installer;
    const std::string payload = "#!/bin/sh\ntouch \"$HOME/installed\"\n";
};

TEST_F(PublishInstallerTest, InitMakesACodeSigningRootAndAKeyOnlyTheOwnerReads) {
    EXPECT_EQ(ModeOf(data / "codesign-ca.pem"), 0644u);
    EXPECT_EQ(ModeOf(data / "codesign.pem"), 0644u);
    EXPECT_EQ(ModeOf(data / "codesign-key.pem"), 0600u);
    // Its own root, not the TLS one: a TLS anchor never makes code trusted.
    EXPECT_NE(test::ReadFileBytes(data / "codesign-ca.pem"), test::ReadFileBytes(data / "ca.pem"));
}

TEST_F(PublishInstallerTest, PublishedInstallerIsAnnouncedServedWithItsLengthAndTrusted) {
    std::string said;
    // Publishing happens before the server exists. The two share nothing but the data folder, so
    // the announcement below shows that the command's result was stored there.
    ASSERT_EQ(
        Admin({"publish-installer", installer.string(), "2.0.10", "--data", data.string()}, &said),
        0)
        << said;
    devserver::DevServerOptions options;
    options.dataDir = data;
    options.logRequests = false;
    devserver::DevServer server(options);
    ASSERT_TRUE(server.Start()) << server.ErrorText();

    // In this answer Message carries the announced version and Errnum the full download URL.
    const test::HttpsAnswer version =
        test::HttpsGet("localhost", server.Port(), server.CaPemPath(), kVersionPath);
    ASSERT_EQ(version.Code(), "0");
    EXPECT_EQ(version.Message(), "2.0.10");
    const std::string prefix = "https://localhost:" + std::to_string(server.Port()) + "/";
    // Makes sure the URL starts with this server's origin, since the path is cut out below by the
    // length of that prefix.
    ASSERT_EQ(version.Errnum().rfind(prefix, 0), 0u) << version.Errnum();

    // The client wants the origin without the closing slash, while the path must begin with it.
    // With port 8443 the prefix has 23 characters: the first 22 are the origin, and the path
    // starts at index 22.
    httplib::Client client(prefix.substr(0, prefix.size() - 1));
    client.set_ca_cert_path(server.CaPemPath().c_str());
    client.enable_server_certificate_verification(true);
    const std::string path = version.Errnum().substr(prefix.size() - 1);
    auto res = client.Get(path);
    // A failed connection or TLS handshake leaves no response, so this has to be checked before
    // res is dereferenced.
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));

    InstallerParts parts;
    ASSERT_TRUE(SplitSignedInstaller(res->body, parts));
    EXPECT_EQ(parts.payload, payload);
    std::string signedVersion;
    // The version the server answered is passed as the announcement, so the check ties together
    // what was announced and what was signed.
    EXPECT_EQ(CheckInstaller(parts, test::ReadFileBytes(server.CodeSigningCaPath()), "2.0.2",
                             version.Message(), signedVersion),
              InstallerTrust::kTrusted);
    EXPECT_EQ(signedVersion, "2.0.10");
    // The TLS root is no code-signing anchor.
    EXPECT_EQ(CheckInstaller(parts, test::ReadFileBytes(server.CaPemPath()), "2.0.2", "2.0.10",
                             signedVersion),
              InstallerTrust::kUntrustedSigner);

    // The encoded slash would lead one folder up if it were decoded and followed. It gets the same
    // 404 as a name that was not published.
    EXPECT_EQ(client.Get("/otp/download/..%2Fdevserver.db")->status, 404);
    EXPECT_EQ(client.Get("/otp/download/missing.bin")->status, 404);
}

TEST_F(PublishInstallerTest, SignCommandWritesAFileAndRefusesBadVersions) {
    const auto out = scratch.path() / "signed.bin";
    ASSERT_EQ(
        Admin({"sign-installer", installer.string(), "3.1", out.string(), "--data", data.string()}),
        0);
    InstallerParts parts;
    const std::string file = test::ReadFileBytes(out);
    ASSERT_TRUE(SplitSignedInstaller(file, parts));
    std::string version;
    // There is no announcement for a file signed this way, so only the signature is checked. The
    // two-part 3.1 comes back as it was given, not padded to three parts.
    EXPECT_EQ(
        CheckInstallerSignature(parts, test::ReadFileBytes(data / "codesign-ca.pem"), version),
        InstallerTrust::kTrusted);
    EXPECT_EQ(version, "3.1");

    // Covers an empty version, a letter as a part, a leading letter and an empty part between two
    // dots; each has to end with exit code 1.
    for (const char* bad : {"", "3.x", "v3", "3..1"}) {
        EXPECT_EQ(Admin({"publish-installer", installer.string(), bad, "--data", data.string()}), 1)
            << bad;
    }
    // The version is well formed here, so the failure is due to the installer that doesn't exist.
    EXPECT_EQ(Admin({"publish-installer", (scratch.path() / "none").string(), "3.2", "--data",
                     data.string()}),
              1);
}

}  // namespace
}  // namespace zotp
