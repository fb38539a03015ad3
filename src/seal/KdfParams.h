// Parameters of the memory-hard derivation (Argon2id) that a hardened or tpm slot keeps
// beside its salt, and the bounds a file's values must lie in before any work is done:
// a file must not be able to ask for gigabytes of memory or minutes of work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zotp {

struct KdfParams {
    std::uint32_t opsLimit = 0;  // passes over the memory
    std::uint32_t memKiB = 0;    // memory in KiB
};

inline constexpr std::uint32_t kKdfMinOps = 1;
inline constexpr std::uint32_t kKdfMaxOps = 8;
inline constexpr std::uint32_t kKdfMinMemKiB = 8 * 1024;
inline constexpr std::uint32_t kKdfMaxMemKiB = 256 * 1024;
// Passes times memory: 1 GiB of memory traffic at most, a few seconds on a slow PC.
inline constexpr std::uint64_t kKdfMaxWorkKiB = 1024ull * 1024;

// What this build writes: chosen so that an unlock takes a quarter to half a second on an
// ordinary two-core PC.
KdfParams DefaultKdfParams();

// True when the parameters lie within the bounds above.
bool KdfParamsInBounds(const KdfParams& params);

// Reads the decimal texts a slot keeps ("KdfOps", "KdfMemKiB"); nothing when either is
// not a plain decimal number or the pair is out of bounds.
std::optional<KdfParams> ParseKdfParams(const std::string& ops, const std::string& memKiB);

// True when a is weaker than b in either dimension (a slot sealed with a is worth sealing
// again with b).
bool KdfWeakerThan(const KdfParams& a, const KdfParams& b);

}  // namespace zotp
