// Signed installers made for the trust check's tests: good ones, damaged ones, strangers'
// and wrongly used signatures. The program's tests and the test of
// scripts/verify-installer.sh check the same table, so the script decides as the program.
#pragma once

#include <openssl/x509.h>

#include <optional>
#include <string>
#include <vector>

#include "TestPki.h"
#include "update/InstallerTrust.h"

namespace zotp::test {

// A signing certificate issued by issuer with the given extended key usage ("" for none)
// and key usage, valid until now + validSeconds.
KeyAndCert MakeSigner(const KeyAndCert& issuer, const char* extendedUsage,
                      const char* keyUsage = "critical,digitalSignature",
                      long validSeconds = 86400);

// payload signed for version by the development server's signer (detached, one signer).
std::string Sign(const std::string& payload, const std::string& version, const KeyAndCert& signer,
                 STACK_OF(X509) * chain = nullptr);

struct CraftedInstaller {
    std::string label;
    std::string file;                       // the whole signed file
    std::string anchorPem;                  // the code-signing anchor it is checked against
    bool trusted = false;                   // what CheckInstallerSignature decides
    std::optional<InstallerTrust> exactly;  // and the reason, where only one fits
};

// The table. payload is signed for version 2.0.10 unless a row says otherwise; elfPayload
// (an ELF program's bytes) gets a row of its own.
std::vector<CraftedInstaller> MakeCraftedInstallers(const std::string& payload,
                                                    const std::string& elfPayload);

}  // namespace zotp::test
