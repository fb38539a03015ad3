// Version texts compared as dotted numbers ("2.0.10" is newer than "2.0.9"), never as bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zotp {

// "2.0.10" -> {2, 0, 10}. Accepts one to eight decimal parts of one to nine digits each,
// separated by single dots; anything else (empty, spaces, signs, letters, "1..2", "2.")
// is not a version.
std::optional<std::vector<std::uint32_t>> ParseDottedVersion(const std::string& text);

// -1, 0 or 1 as a is older, equal or newer than b; missing trailing parts count as 0
// ("2.0" equals "2.0.0"). nullopt when either text is not a version.
std::optional<int> CompareDottedVersions(const std::string& a, const std::string& b);

// Whether the server's version is newer than the running program's. A version that
// cannot be read is never newer; an empty own version (unknown) is older than any real
// version.
bool IsNewerVersion(const std::string& serverVersion, const std::string& ownVersion);

}  // namespace zotp
