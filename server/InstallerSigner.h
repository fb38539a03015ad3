// Makes signed installer files in the layout the program checks (docs/installer-format.md):
// payload || statement || detached CMS signature (DER) over payload || statement || trailer.
// Written from that description with OpenSSL alone, apart from the program's reader.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string>

namespace zotp::devserver {

// Whether text is a dotted version: one to eight parts of one to nine decimal digits.
bool IsDottedVersion(const std::string& text);

// The signed file for payload at version, signed by cert/key; chain (may be null) adds
// intermediate certificates to the signature. error gets a reason on failure.
bool SignInstaller(const std::string& payload, const std::string& version, X509* cert,
                   EVP_PKEY* key, STACK_OF(X509) * chain, std::string& signedFile,
                   std::string& error);

// The same with the certificate and key read from PEM files.
bool SignInstallerWithFiles(const std::string& payload, const std::string& version,
                            const std::filesystem::path& certPem,
                            const std::filesystem::path& keyPem, std::string& signedFile,
                            std::string& error);

}  // namespace zotp::devserver
