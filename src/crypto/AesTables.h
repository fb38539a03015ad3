// AES lookup tables, computed once from the field arithmetic and kept for the process.
#pragma once

#include <cstdint>

namespace zotp {

struct AesTables {
    std::uint8_t forwardSbox[256];
    std::uint8_t inverseSbox[256];
    // Combined SubBytes/MixColumns columns, the byte of row 0 in the low 8 bits;
    // table k is table 0 rotated left by 8k bits.
    std::uint32_t forward[4][256];
    // Combined InvSubBytes/InvMixColumns columns, laid out the same way.
    std::uint32_t inverse[4][256];
    std::uint32_t roundConstants[10];
};

// Builds the tables on the first call (thread-safe) and returns them.
const AesTables& GetAesTables();

}  // namespace zotp
