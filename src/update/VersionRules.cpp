/*
 * Turns version texts into lists of numbers and orders two lists by their first differing part.
 * Both comparisons rest on the one parser, so a text it refuses yields no order.
 */
#include "update/VersionRules.h"

#include <algorithm>

namespace zotp {
namespace {

constexpr std::size_t kMaxParts = 8;
// Nine digits reach at most 999999999, which fits 32 bits; ten could wrap around.
constexpr std::size_t kMaxDigits = 9;

}  // namespace

std::optional<std::vector<std::uint32_t>> ParseDottedVersion(const std::string& text) {
    std::vector<std::uint32_t> parts;
    std::size_t i = 0;
    while (true) {
        std::uint32_t value = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Leading zeros count too, so "0000000001" is refused although its value is 1.
            if (++digits > kMaxDigits) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
            ++i;
        }
        // After the dot of "2." the loop comes round once more, finds no digit and refuses the
        // text here.
        if (digits == 0 || parts.size() == kMaxParts) {
            return std::nullopt;
        }
        parts.push_back(value);
        if (i == text.size()) {
            return parts;
        }
        if (text[i] != '.') {
            return std::nullopt;
        }
        ++i;
    }
}

std::optional<int> CompareDottedVersions(const std::string& a, const std::string& b) {
    const auto left = ParseDottedVersion(a);
    const auto right = ParseDottedVersion(b);
    if (!left || !right) {
        return std::nullopt;
    }
    const std::size_t count = std::max(left->size(), right->size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t x = i < left->size() ? (*left)[i] : 0;
        const std::uint32_t y = i < right->size() ? (*right)[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

bool IsNewerVersion(const std::string& serverVersion, const std::string& ownVersion) {
    // An empty text does not parse, so without this branch an unknown own version would never be
    // offered anything.
    if (ownVersion.empty()) {
        return ParseDottedVersion(serverVersion).has_value();
    }
    const auto order = CompareDottedVersions(serverVersion, ownVersion);
    return order.has_value() && *order > 0;
}

}  // namespace zotp
