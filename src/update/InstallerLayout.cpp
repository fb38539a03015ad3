/*
 * Converts between a signed installer's part lengths and the fixed trailer recording them, and
 * builds and parses the statement text. The trailer is read from the end of the file, because the
 * parts' positions are known only after its lengths have been checked. Readers fill their output
 * parameter only once every check has passed, so a false result leaves it unchanged. The statement
 * reader compares its input with what the statement writer would produce, so a change to that text
 * changes both sides.
 */
#include "update/InstallerLayout.h"

#include <cstring>

#include "update/VersionRules.h"

namespace zotp {
namespace {

constexpr char kStatementHead[] = "zotp-installer\nversion=";
constexpr char kStatementLength[] = "\npayload-length=";

// The caller keeps offset + size within bytes. The cast to unsigned char stops a byte such as 0x80
// from being sign-extended over the higher bits; bytes 01 02 give (1 << 8) | 2 = 258.
std::uint64_t ReadBigEndian(std::string_view bytes, std::size_t offset, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

void AppendBigEndian(std::string& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = size; i-- > 0;) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

bool ReadInstallerLayout(std::string_view file, InstallerLayout& layout) {
    if (file.size() < kInstallerTrailerSize) {
        return false;
    }
    return ReadInstallerTrailer(file.substr(file.size() - kInstallerTrailerSize), file.size(),
                                layout);
}

bool ReadInstallerTrailer(std::string_view trailer, std::uint64_t fileSize,
                          InstallerLayout& layout) {
    if (trailer.size() != kInstallerTrailerSize || fileSize < kInstallerTrailerSize) {
        return false;
    }
    // Fields by offset: payload length at 0, statement length at 8, signature length at 12, layout
    // version at 16, a zero word at 20 and the magic at 24.
    if (std::memcmp(trailer.data() + 24, kInstallerMagic, 8) != 0 ||
        ReadBigEndian(trailer, 16, 4) != kInstallerLayoutVersion ||
        ReadBigEndian(trailer, 20, 4) != 0) {
        return false;
    }
    const std::uint64_t payload = ReadBigEndian(trailer, 0, 8);
    const std::uint64_t statement = ReadBigEndian(trailer, 8, 4);
    const std::uint64_t signature = ReadBigEndian(trailer, 12, 4);
    if (statement == 0 || statement > kMaxInstallerStatement || signature == 0 ||
        signature > kMaxInstallerSignature) {
        return false;
    }
    const std::uint64_t rest = fileSize - kInstallerTrailerSize;
    // Comparing payload with rest first keeps the subtraction from wrapping. A 1000-byte file
    // leaves 968, so a payload of 800 needs the other two to total exactly 168.
    if (payload > rest || rest - payload != statement + signature) {
        return false;
    }
    layout.payloadLength = payload;
    layout.statementLength = static_cast<std::uint32_t>(statement);
    layout.signatureLength = static_cast<std::uint32_t>(signature);
    return true;
}

std::string MakeInstallerTrailer(std::uint64_t payloadLength, std::uint32_t statementLength,
                                 std::uint32_t signatureLength) {
    std::string trailer;
    AppendBigEndian(trailer, payloadLength, 8);
    AppendBigEndian(trailer, statementLength, 4);
    AppendBigEndian(trailer, signatureLength, 4);
    AppendBigEndian(trailer, kInstallerLayoutVersion, 4);
    AppendBigEndian(trailer, 0, 4);
    trailer.append(kInstallerMagic, 8);
    return trailer;
}

std::string MakeInstallerStatement(const std::string& version, std::uint64_t payloadLength) {
    return std::string(kStatementHead) + version + kStatementLength +
           std::to_string(payloadLength) + "\n";
}

bool ReadInstallerStatement(std::string_view statement, std::uint64_t payloadLength,
                            std::string& version) {
    const std::string_view head(kStatementHead);
    if (statement.substr(0, head.size()) != head) {
        return false;
    }
    const std::string_view rest = statement.substr(head.size());
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
        return false;
    }
    const std::string candidate(rest.substr(0, end));
    // Comparing the rebuilt text covers the length and the ending without parsing a number:
    // leading zeros or extra bytes after the last newline make it differ.
    if (!ParseDottedVersion(candidate) ||
        MakeInstallerStatement(candidate, payloadLength) != statement) {
        return false;
    }
    version = candidate;
    return true;
}

}  // namespace zotp
