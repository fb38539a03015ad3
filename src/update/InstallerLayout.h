// The signed installer file: payload || statement || CMS signature || 32-byte trailer.
// The signature is a detached CMS (PKCS#7) SignedData in DER over payload || statement;
// the statement names the installer's version and the payload's length, so the version is
// signed together with the bytes that will run. docs/installer-format.md is the reference.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zotp {

inline constexpr char kInstallerMagic[] = "ZOTPINS1";  // last 8 bytes of the file
inline constexpr std::size_t kInstallerTrailerSize = 32;
inline constexpr std::uint32_t kInstallerLayoutVersion = 1;
inline constexpr std::size_t kMaxInstallerStatement = 256;
inline constexpr std::size_t kMaxInstallerSignature = 64 * 1024;

struct InstallerLayout {
    std::uint64_t payloadLength = 0;
    std::uint32_t statementLength = 0;
    std::uint32_t signatureLength = 0;
    // The signed content, payload || statement, is the first signedLength() bytes.
    std::uint64_t SignedLength() const { return payloadLength + statementLength; }
};

// Reads the trailer at the end of file and checks that the parts fill the file exactly.
// False for a missing or truncated trailer, another layout version, lengths beyond the
// limits or not adding up to the file size.
bool ReadInstallerLayout(std::string_view file, InstallerLayout& layout);

// The same from the file's last kInstallerTrailerSize bytes and its size, for a file that
// is not held in one piece.
bool ReadInstallerTrailer(std::string_view trailer, std::uint64_t fileSize,
                          InstallerLayout& layout);

// The 32-byte trailer for the given lengths.
std::string MakeInstallerTrailer(std::uint64_t payloadLength, std::uint32_t statementLength,
                                 std::uint32_t signatureLength);

// "zotp-installer\nversion=V\npayload-length=N\n".
std::string MakeInstallerStatement(const std::string& version, std::uint64_t payloadLength);

// Reads a statement made by MakeInstallerStatement; false unless it is exactly that form
// with a dotted version and the given payload length.
bool ReadInstallerStatement(std::string_view statement, std::uint64_t payloadLength,
                            std::string& version);

}  // namespace zotp
