// Makes the development server's own small PKI: a CA and a localhost server certificate
// signed by it. The CA key is used once and never written, so nothing else can be signed
// with it later.
#pragma once

#include <filesystem>
#include <string>

namespace zotp::devserver {

inline constexpr char kCaFile[] = "ca.pem";
inline constexpr char kServerCertFile[] = "server.pem";
inline constexpr char kServerKeyFile[] = "server-key.pem";
inline constexpr char kCodeSigningCaFile[] = "codesign-ca.pem";
inline constexpr char kCodeSigningCertFile[] = "codesign.pem";
inline constexpr char kCodeSigningKeyFile[] = "codesign-key.pem";

// Writes ca.pem and server.pem (0644) and server-key.pem (0600) into dir, which must exist.
// The server certificate names DNS:localhost, IP:127.0.0.1 and IP:::1.
bool MakeDevCertificates(const std::filesystem::path& dir, std::string& error);

// Writes the code-signing PKI for installers into dir: a CA of its own (codesign-ca.pem,
// the program's ZOTP_SIGNING_ANCHOR), a signing certificate with the codeSigning extended
// key usage (codesign.pem) and its key (codesign-key.pem, 0600). Like the TLS CA, the CA
// key is used once and never written.
bool MakeCodeSigningCertificates(const std::filesystem::path& dir, std::string& error);

}  // namespace zotp::devserver
