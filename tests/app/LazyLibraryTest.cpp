// OpenSSL and the TPM stack are opened on first use: a process built with the forwarding
// functions has neither mapped until it calls one, then works through the real library; the
// tray program names neither among the libraries it loads at start.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <string>

#include "BuildSettings.h"
#include "app/LazyLibrary.h"
#include "app/LazyOpenSsl.h"
#include "app/LazyTpm.h"
#include "deploy/DeploymentSettings.h"
#include "deploy/SettingChecks.h"
#include "seal/TpmSeal.h"
#include "storage/DeviceId.h"
#include "support/TestSupport.h"

namespace zotp {
namespace {

using test::NeededLibraries;

TEST(LazyOpenSsl, OpensTheLibrariesAtTheirFirstCallAndForwardsToThem) {
    // One test, so the order of the steps holds in a single process.
    ASSERT_FALSE(LibraryLoaded(kCryptoLibrary)) << "OpenSSL was loaded at start";
    ASSERT_FALSE(LibraryLoaded(kSslLibrary));

    // Random bytes from libcrypto: two device identifiers, 40 hex digits each, differ.
    const std::string first = NewDeviceId();
    const std::string second = NewDeviceId();
    EXPECT_EQ(first.size(), 40u) << first;
    EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos) << first;
    EXPECT_NE(first, second);
    EXPECT_TRUE(LibraryLoaded(kCryptoLibrary));

    // A TLS client context from libssl, with its options read back through SSL_CTX_ctrl.
    EXPECT_FALSE(LibraryLoaded(kSslLibrary));
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION));
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context), TLS1_2_VERSION);
    SSL_CTX_free(context);
    EXPECT_TRUE(LibraryLoaded(kSslLibrary));
}

TEST(LazyTpm, OpensTheStackAtItsFirstCallAndForwardsToIt) {
    ASSERT_FALSE(LibraryLoaded(kTpmLoaderLibrary)) << "the TPM stack was loaded at start";
    ASSERT_FALSE(LibraryLoaded(kTpmEsysLibrary));
    // No TPM listens on this socket: the loader is opened and reports the failure.
    TpmLockoutInfo info;
    EXPECT_EQ(ReadTpmLockout("swtpm:path=/nonexistent/zotp-tpm.sock", info).status,
              SealStatus::TpmUnavailable);
    EXPECT_TRUE(LibraryLoaded(kTpmLoaderLibrary));
}

// The tray program checks an administrator's anchor by its form at start and parses it
// where it is used, so reading the settings loads no OpenSSL; a block that is no
// certificate is still refused at once.
TEST(LazyOpenSsl, DeferredAnchorChecksLoadNoOpenSsl) {
    DeferCertificateParsing();
    const test::TempDir dir;
    const auto good = dir.path() / "anchor.pem";
    test::WriteFileBytes(good, build::kTrustAnchorPem);
    const auto key = dir.path() / "key.pem";
    test::WriteFileBytes(key, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    const auto torn = dir.path() / "torn.pem";
    test::WriteFileBytes(torn, "-----BEGIN CERTIFICATE-----\nMIID{}\n-----END CERTIFICATE-----\n");
    const test::ScopedEnv system("ZOTP_SYSTEM_SETTINGS", "/nonexistent/zentrel-otp.conf");
    {
        const test::ScopedEnv anchor("ZOTP_TRUST_ANCHOR", good.string());
        const DeploymentSettings s = LoadDeploymentSettings();
        EXPECT_EQ(s.trustAnchorPem, build::kTrustAnchorPem);
        EXPECT_TRUE(s.report.Find("trust-anchor")->usable);
    }
    for (const auto& bad : {key, torn}) {
        const test::ScopedEnv anchor("ZOTP_TRUST_ANCHOR", bad.string());
        const DeploymentSettings s = LoadDeploymentSettings();
        EXPECT_TRUE(s.trustAnchorPem.empty()) << bad;
        EXPECT_FALSE(s.report.Find("trust-anchor")->usable) << bad;
    }
    EXPECT_FALSE(LibraryLoaded(kCryptoLibrary)) << "reading the settings loaded OpenSSL";
}

TEST(LazyOpenSsl, TheTrayProgramLoadsNoOpenSslAtStart) {
    const std::string needed = NeededLibraries(std::string(ZOTP_BINARY_DIR) + "/bin/zentrel-otp");
    ASSERT_NE(needed.find("libQt6Widgets"), std::string::npos)
        << "objdump gave no dynamic section:\n"
        << needed;
    EXPECT_EQ(needed.find("libssl"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libcrypto"), std::string::npos) << needed;
    // The TPM stack's ESAPI library would bring OpenSSL along.
    EXPECT_EQ(needed.find("libtss2"), std::string::npos) << needed;
}

}  // namespace
}  // namespace zotp
