/*
 * Computes the AES S-boxes, round tables and round constants from arithmetic in GF(2^8). The
 * S-boxes are filled first because the round tables are derived from them. The first call builds
 * the shared tables, and later calls return the same finished object.
 */
#include "crypto/AesTables.h"

#include <mutex>

namespace zotp {
namespace {

constexpr std::uint32_t Rotl8(std::uint32_t x) {
    return (x << 8) | (x >> 24);
}

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (0x11B).
std::uint8_t GfMul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t product = 0;
    while (b != 0) {
        if (b & 1) {
            product ^= a;
        }
        // Doubles a; a bit shifted out at the top is folded back as 0x1B, so 0x80 becomes 0x1B.
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
        b >>= 1;
    }
    return product;
}

std::uint8_t GfInverse(std::uint8_t a) {
    if (a == 0) {
        // Zero has no inverse; AES maps it to itself, which makes S-box entry 0 equal to 0x63.
        return 0;
    }
    // a^254 = a^-1 in a field of 256 elements.
    std::uint8_t result = 1;
    std::uint8_t power = a;
    for (int exponent = 254; exponent != 0; exponent >>= 1) {
        if (exponent & 1) {
            result = GfMul(result, power);
        }
        power = GfMul(power, power);
    }
    return result;
}

constexpr std::uint8_t Rotl8Bits(std::uint8_t x, int n) {
    return static_cast<std::uint8_t>((x << n) | (x >> (8 - n)));
}

std::uint32_t Column(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return static_cast<std::uint32_t>(b0) | static_cast<std::uint32_t>(b1) << 8 |
           static_cast<std::uint32_t>(b2) << 16 | static_cast<std::uint32_t>(b3) << 24;
}

void Build(AesTables& t) {
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t inv = GfInverse(static_cast<std::uint8_t>(x));
        // The affine map of the S-box with the constant 0x63.
        const std::uint8_t s = inv ^ Rotl8Bits(inv, 1) ^ Rotl8Bits(inv, 2) ^ Rotl8Bits(inv, 3) ^
                               Rotl8Bits(inv, 4) ^ 0x63;
        t.forwardSbox[x] = s;
        // The S-box is a permutation, so the 256 passes fill each inverse entry exactly once.
        t.inverseSbox[s] = static_cast<std::uint8_t>(x);
    }
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = t.forwardSbox[x];
        const std::uint8_t r = t.inverseSbox[x];
        t.forward[0][x] = Column(GfMul(s, 2), s, s, GfMul(s, 3));
        t.inverse[0][x] = Column(GfMul(r, 14), GfMul(r, 9), GfMul(r, 13), GfMul(r, 11));
        for (int k = 1; k < 4; ++k) {
            // Rotating by one byte moves each coefficient down a row, which gives the next column
            // of the mixing matrix.
            t.forward[k][x] = Rotl8(t.forward[k - 1][x]);
            t.inverse[k][x] = Rotl8(t.inverse[k - 1][x]);
        }
    }
    std::uint8_t rcon = 1;
    for (int i = 0; i < 10; ++i) {
        t.roundConstants[i] = rcon;
        // Doubling in the field gives 1, 2, 4 up to 0x80, then 0x1B and 0x36.
        rcon = GfMul(rcon, 2);
    }
}

}  // namespace

const AesTables& GetAesTables() {
    static AesTables tables;
    static std::once_flag built;
    // Concurrent first callers wait here until the build is done, so none sees half-filled tables.
    std::call_once(built, [] { Build(tables); });
    return tables;
}

}  // namespace zotp
