// The trust check of signed installers: files made by the development server's signer and
// by the OpenSSL command line, then damaged, re-signed by strangers or rolled back, and the
// table of crafted installers that scripts/verify-installer.sh is checked against too.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <string>

#include "CraftedInstallers.h"
#include "TestPki.h"
#include "support/TestSupport.h"
#include "update/InstallerTrust.h"

namespace zotp {
namespace {

using test::KeyAndCert;

using test::MakeSigner;
using test::Sign;

// Splits the file first and answers kMalformed when that fails, so a case can't tell a bad split
// from a malformed verdict of CheckInstaller itself. The defaults form an upgrade from 2.0.2 to an
// announced 2.0.10: a file signed as 2.0.10 passes both version tests, and any other verdict comes
// from the damage or the signer under test.
InstallerTrust Check(const std::string& file, const std::string& anchorPem,
                     const std::string& own = "2.0.2", const std::string& announced = "2.0.10") {
    InstallerParts parts;
    if (!SplitSignedInstaller(file, parts)) {
        return InstallerTrust::kMalformed;
    }
    std::string version;
    return CheckInstaller(parts, anchorPem, own, announced, version);
}

// Built anew for each test, with fresh keys. The order of the members matters: signer and anchor
// are made from root while the fixture is constructed, so root has to be declared before them.
class InstallerTrustTest : public ::testing::Test {
protected:
    KeyAndCert root = test::MakeRoot("code-signing root");
    KeyAndCert signer = MakeSigner(root, "codeSigning");
    std::string anchor = root.CertPem();
    const std::string payload = "#!/bin/sh\necho installed > \"$1\"\n";
};

TEST_F(InstallerTrustTest, SignedInstallerIsTrustedWithItsVersionAndPayload) {
    const std::string file = Sign(payload, "2.0.10", signer);
    InstallerParts parts;
    ASSERT_TRUE(SplitSignedInstaller(file, parts));
    EXPECT_EQ(parts.payload, payload);
    std::string version;
    EXPECT_EQ(CheckInstaller(parts, anchor, "2.0.2", "2.0.10", version), InstallerTrust::kTrusted);
    EXPECT_EQ(version, "2.0.10");
    // The announcement is compared as a number too.
    EXPECT_EQ(Check(file, anchor, "2.0.2", "2.0.10.0"), InstallerTrust::kTrusted);
}

TEST_F(InstallerTrustTest, AnyChangedSignedByteOrSignatureValueIsRefused) {
    const std::string file = Sign(payload, "2.0.10", signer);
    InstallerLayout layout;
    ASSERT_TRUE(ReadInstallerLayout(file, layout));
    // Every byte of payload and statement.
    for (std::size_t i = 0; i < layout.SignedLength(); ++i) {
        // Starts from the intact file in each round, so exactly one byte differs. Flipping the
        // lowest bit can't leave a byte as it was: '#' (0x23) becomes 0x22.
        std::string damaged = file;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        ASSERT_NE(Check(damaged, anchor), InstallerTrust::kTrusted) << "byte " << i;
    }
    // The signature value closes the DER of the signature.
    const std::size_t signatureEnd = layout.SignedLength() + layout.signatureLength;
    // The signature follows payload and statement, and the trailer comes after it, so signatureEnd
    // is the offset of the first trailer byte. The loop damages the last eight bytes before that
    // offset.
    for (std::size_t i = signatureEnd - 8; i < signatureEnd; ++i) {
        std::string damaged = file;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        ASSERT_NE(Check(damaged, anchor), InstallerTrust::kTrusted) << "byte " << i;
    }
}

TEST_F(InstallerTrustTest, DamagedOrMissingTrailerIsMalformed) {
    const std::string file = Sign(payload, "2.0.10", signer);
    // The trailer is the last kInstallerTrailerSize bytes of the file. Only trust is ruled out
    // here, not one exact verdict, because the bytes of the trailer differ in what they break.
    for (std::size_t i = file.size() - kInstallerTrailerSize; i < file.size(); ++i) {
        std::string damaged = file;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        EXPECT_NE(Check(damaged, anchor), InstallerTrust::kTrusted) << "trailer byte " << i;
    }
    // The trailer is looked for at the very end of the file. Losing one byte shifts it, losing
    // kInstallerTrailerSize bytes leaves the end of the signature in its place, and losing 100 is
    // a larger truncation.
    for (std::size_t cut : {std::size_t{1}, kInstallerTrailerSize, std::size_t{100}}) {
        EXPECT_EQ(Check(file.substr(0, file.size() - cut), anchor), InstallerTrust::kMalformed)
            << "cut " << cut;
    }
    EXPECT_EQ(Check(payload, anchor), InstallerTrust::kMalformed);  // never signed
    EXPECT_EQ(Check("", anchor), InstallerTrust::kMalformed);
    // A single appended byte is enough to refuse the file, since it also moves the end from which
    // the trailer is read. Nothing may follow the trailer.
    EXPECT_EQ(Check(file + "x", anchor), InstallerTrust::kMalformed);
}

TEST_F(InstallerTrustTest, MovingThePayloadBoundaryIsRefused) {
    // The signed bytes stay the same; only the trailer claims one more payload byte.
    const std::string file = Sign(payload, "2.0.10", signer);
    InstallerLayout layout;
    ASSERT_TRUE(ReadInstallerLayout(file, layout));
    // One length grows by what the other loses: the 32-byte payload is claimed as 33 bytes and the
    // statement as one byte shorter, so their sum, and with it the range the signature covers, is
    // unchanged. A check of the signature over that range alone would not notice.
    std::string moved = file.substr(0, file.size() - kInstallerTrailerSize) +
                        MakeInstallerTrailer(layout.payloadLength + 1, layout.statementLength - 1,
                                             layout.signatureLength);
    // Shows that the forged lengths still add up to a readable layout, so the refusal below has to
    // come from a later step than reading the trailer. The old lengths in layout are overwritten
    // here, after moved was built from them.
    ASSERT_TRUE(ReadInstallerLayout(moved, layout));
    EXPECT_EQ(Check(moved, anchor), InstallerTrust::kMalformed);
}

TEST_F(InstallerTrustTest, SignersOutsideTheAnchorOrWithoutCodeSigningAreRefused) {
    const KeyAndCert stranger = test::MakeRoot("code-signing root");  // same name, other key
    // The issuer name in this certificate matches the anchor, so a check that compared names
    // without verifying the issuer's signature would accept it.
    const KeyAndCert foreign = MakeSigner(stranger, "codeSigning");
    EXPECT_EQ(Check(Sign(payload, "2.0.10", foreign), anchor), InstallerTrust::kUntrustedSigner);

    EXPECT_EQ(Check(Sign(payload, "2.0.10", MakeSigner(root, "")), anchor),
              InstallerTrust::kNoCodeSigning);
    // This signer does chain to the anchor, so the verdict rests on its extended key usages alone:
    // having some usages is not enough, codeSigning has to be among them.
    EXPECT_EQ(
        Check(Sign(payload, "2.0.10", MakeSigner(root, "serverAuth,emailProtection")), anchor),
        InstallerTrust::kNoCodeSigning);
    // The anchor itself signing is no code-signing certificate either.
    EXPECT_EQ(Check(Sign(payload, "2.0.10", root), anchor), InstallerTrust::kNoCodeSigning);
}

TEST_F(InstallerTrustTest, EmptyOrUnreadableAnchorTrustsNothing) {
    const std::string file = Sign(payload, "2.0.10", signer);
    EXPECT_EQ(Check(file, ""), InstallerTrust::kNoAnchor);
    // The PEM frame is right but its body holds no certificate. That counts as having no anchor,
    // which is a different verdict from a readable anchor that did not issue the signer.
    EXPECT_EQ(Check(file, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"),
              InstallerTrust::kNoAnchor);
    // The machine's default roots are not consulted: a store without our root refuses.
    EXPECT_EQ(Check(file, test::MakeRoot("other").CertPem()), InstallerTrust::kUntrustedSigner);
}

TEST_F(InstallerTrustTest, IntermediateChainsAndAnAnchorListAreAccepted) {
    const KeyAndCert intermediate = test::MakeIntermediate(root, "signing intermediate");
    const KeyAndCert leaf = MakeSigner(intermediate, "codeSigning");
    // The stack only borrows the intermediate: sk_X509_push takes no reference and sk_X509_free
    // releases the stack but not its elements. Freeing the elements too, as sk_X509_pop_free does,
    // would release a certificate that intermediate still owns. Sign has to run before the stack
    // is freed.
    STACK_OF(X509)* chain = sk_X509_new_null();
    sk_X509_push(chain, intermediate.cert.get());
    const std::string file = Sign(payload, "2.0.10", leaf, chain);
    sk_X509_free(chain);
    EXPECT_EQ(Check(file, anchor), InstallerTrust::kTrusted);
    // The matching root is second in the list, so a reader that stopped after the first
    // certificate would refuse this file.
    EXPECT_EQ(Check(file, test::MakeRoot("other").CertPem() + anchor), InstallerTrust::kTrusted);
    // Without the intermediate in the signature the chain cannot be built.
    EXPECT_EQ(Check(Sign(payload, "2.0.10", leaf), anchor), InstallerTrust::kUntrustedSigner);
}

TEST_F(InstallerTrustTest, OlderEqualOrUnannouncedVersionsAreRefused) {
    const std::string older = Sign(payload, "2.0.1", signer);
    // The announcement equals the signed version in this and the next two cases, so only the
    // comparison with the running version can refuse them.
    EXPECT_EQ(Check(older, anchor, "2.0.2", "2.0.1"), InstallerTrust::kNotNewer);
    const std::string nine = Sign(payload, "2.0.9", signer);
    // Compared as text, 2.0.9 would sort after 2.0.10 because '9' is greater than '1'. Compared
    // part by part as numbers, 9 is less than 10 and the file is older.
    EXPECT_EQ(Check(nine, anchor, "2.0.10", "2.0.9"), InstallerTrust::kNotNewer);
    const std::string same = Sign(payload, "2.0.2", signer);
    EXPECT_EQ(Check(same, anchor, "2.0.2", "2.0.2"), InstallerTrust::kNotNewer);
    // Newer, but not what the server announced now (an old download replayed).
    const std::string eleven = Sign(payload, "2.0.11", signer);
    // 2.0.11 is newer than the running 2.0.2, yet the announcement has to be matched, not merely
    // approached: being below the announced 2.0.12 is no excuse.
    EXPECT_EQ(Check(eleven, anchor, "2.0.2", "2.0.12"), InstallerTrust::kNotAnnounced);
    EXPECT_EQ(Check(eleven, anchor, "2.0.2", ""), InstallerTrust::kNotAnnounced);
    EXPECT_EQ(Check(eleven, anchor, "2.0.2", "2.0.11"), InstallerTrust::kTrusted);
}

TEST_F(InstallerTrustTest, OpensslCommandLineSignatureFollowsTheDocumentedLayout) {
    test::TempDir dir;
    const auto path = [&](const char* name) { return (dir.path() / name).string(); };
    test::WriteFileBytes(path("payload"), payload);
    test::WriteFileBytes(path("signer.pem"), signer.CertPem());
    {
        FILE* out = std::fopen(path("key.pem").c_str(), "w");
        ASSERT_NE(out, nullptr);
        // Without a cipher the key is written unencrypted, so the script can read it without
        // asking for a passphrase. The file is closed before the script starts, which flushes the
        // key to disk.
        PEM_write_PrivateKey(out, signer.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(out);
    }
    const std::string command = std::string("bash ") + ZOTP_SOURCE_DIR +
                                "/scripts/sign-installer.sh " + path("payload") + " 2.0.10 " +
                                path("signer.pem") + " " + path("key.pem") + " " + path("signed") +
                                " 2>" + path("err");
    ASSERT_EQ(std::system(command.c_str()), 0) << test::ReadFileBytes(path("err"));
    const std::string file = test::ReadFileBytes(path("signed"));
    EXPECT_EQ(Check(file, anchor), InstallerTrust::kTrusted);
    // Same layout as the server's signer apart from the signature itself.
    InstallerLayout fromScript;
    InstallerLayout fromServer;
    ASSERT_TRUE(ReadInstallerLayout(file, fromScript));
    ASSERT_TRUE(ReadInstallerLayout(Sign(payload, "2.0.10", signer), fromServer));
    EXPECT_EQ(fromScript.payloadLength, fromServer.payloadLength);
    EXPECT_EQ(fromScript.statementLength, fromServer.statementLength);
}

TEST_F(InstallerTrustTest, EveryCraftedInstallerGetsItsVerdict) {
    const std::string elf = test::ReadFileBytes("/bin/true");
    // The literal is split because a hex escape takes as many hex digits as follow, and the E of
    // ELF is one. The assertion stops the test if /bin/true is not an ELF binary here, before rows
    // are built from it.
    ASSERT_EQ(elf.substr(0, 4),
              "\x7f"
              "ELF");
    for (const test::CraftedInstaller& row : test::MakeCraftedInstallers(payload, elf)) {
        InstallerParts parts;
        std::string version;
        // The rows are judged on layout and signature only, without a running or announced
        // version.
        const InstallerTrust trust = SplitSignedInstaller(row.file, parts)
                                         ? CheckInstallerSignature(parts, row.anchorPem, version)
                                         : InstallerTrust::kMalformed;
        EXPECT_EQ(trust == InstallerTrust::kTrusted, row.trusted)
            << row.label << ": " << InstallerTrustName(trust);
        // Each row has to match on trusted or not; the precise verdict is compared only where the
        // row names one.
        if (row.exactly) {
            EXPECT_EQ(trust, *row.exactly) << row.label << ": " << InstallerTrustName(trust);
        }
        if (row.trusted) {
            EXPECT_EQ(version, "2.0.10") << row.label;
        }
    }
}

}  // namespace
}  // namespace zotp
