/*
 * Turns a slot's decimal texts into derivation costs, refusing bad numbers before bad ranges, and
 * holds the default cost for new slots.
 */
#include "seal/KdfParams.h"

namespace zotp {
namespace {

std::optional<std::uint32_t> ParseDecimal(const std::string& text) {
    // At most 9 digits: no overflow, and no leading zeros that a writer never produces.
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

}  // namespace

KdfParams DefaultKdfParams() {
    return {3, 64 * 1024};
}

// The product is a separate limit: 8 passes over 262144 KiB meet both ranges but make 2097152,
// above 1048576. Widening to 64 bits first keeps it from wrapping.
bool KdfParamsInBounds(const KdfParams& params) {
    return params.opsLimit >= kKdfMinOps && params.opsLimit <= kKdfMaxOps &&
           params.memKiB >= kKdfMinMemKiB && params.memKiB <= kKdfMaxMemKiB &&
           static_cast<std::uint64_t>(params.opsLimit) * params.memKiB <= kKdfMaxWorkKiB;
}

std::optional<KdfParams> ParseKdfParams(const std::string& ops, const std::string& memKiB) {
    const std::optional<std::uint32_t> opsValue = ParseDecimal(ops);
    const std::optional<std::uint32_t> memValue = ParseDecimal(memKiB);
    if (!opsValue || !memValue) {
        return std::nullopt;
    }
    const KdfParams params{*opsValue, *memValue};
    if (!KdfParamsInBounds(params)) {
        return std::nullopt;
    }
    return params;
}

// Not an ordering: 2 passes with 128 MiB and 4 with 64 MiB are each weaker than the other.
bool KdfWeakerThan(const KdfParams& a, const KdfParams& b) {
    return a.opsLimit < b.opsLimit || a.memKiB < b.memKiB;
}

}  // namespace zotp
