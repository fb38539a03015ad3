/*
 * Computes SHA-256 over a message given in pieces. Update and Final go through m_blocks, whose
 * callback Transform folds each block it is given into the eight words of m_state; Compress does
 * that work and keeps nothing between calls. Init must precede a message, which the constructor
 * sees to for the first one, and Final clears the object after writing the digest.
 */
#include "crypto/Sha256.h"

#include "crypto/ByteOrder.h"
#include "crypto/SecureWipe.h"

namespace zotp {
namespace {

// First 32 bits of the fractional parts of the cube roots of the first 64 primes.
constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

}  // namespace

Sha256::~Sha256() {
    SecureWipe(this, sizeof(*this));
}

void Sha256::Init() {
    // First 32 bits of the fractional parts of the square roots of the first eight primes.
    m_state[0] = 0x6a09e667;
    m_state[1] = 0xbb67ae85;
    m_state[2] = 0x3c6ef372;
    m_state[3] = 0xa54ff53a;
    m_state[4] = 0x510e527f;
    m_state[5] = 0x9b05688c;
    m_state[6] = 0x1f83d9ab;
    m_state[7] = 0x5be0cd19;
    m_blocks.Reset();
}

namespace {

inline std::uint32_t Choose(std::uint32_t e, std::uint32_t f, std::uint32_t g) {
    // e is the mask: 1 picks f's bit, 0 picks g's.
    return g ^ (e & (f ^ g));
}
inline std::uint32_t Majority(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // A result bit is 1 when at least two inputs have it: a = 1, b = 0, c = 1 gives 0 | (1 & 1) =
    // 1.
    return (a & b) | (c & (a | b));
}
inline std::uint32_t BigSigma0(std::uint32_t x) {
    return Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22);
}
inline std::uint32_t BigSigma1(std::uint32_t x) {
    return Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25);
}
inline std::uint32_t SmallSigma0(std::uint32_t x) {
    // The last term is a shift, not a rotation, so its low three bits drop out; the two big sigmas
    // rotate in all three terms.
    return Rotr(x, 7) ^ Rotr(x, 18) ^ (x >> 3);
}
inline std::uint32_t SmallSigma1(std::uint32_t x) {
    return Rotr(x, 17) ^ Rotr(x, 19) ^ (x >> 10);
}

}  // namespace

// The 64 rounds unrolled eight at a time, the working words rotating names instead of
// values; the message schedule is computed as it is used, in a ring of 16 words.
void Sha256::Compress(std::uint32_t state[8], const unsigned char block[64]) {
    std::uint32_t w[16];
    for (int t = 0; t < 16; ++t) {
        // SHA-256 reads words high byte first: bytes 01 02 03 04 give 0x01020304.
        w[t] = LoadBe32(block + 4 * t);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

// The slot still holds word t - 16, so += only has to add the terms from words t - 2, t - 7 and t
// - 15, reached as t + 14, t + 9 and t + 1 modulo 16. For t = 16, slot 0 grows by
// SmallSigma1(w[14]) + w[9] + SmallSigma0(w[1]). A second expansion for the same t would add them
// twice.
#define ZOTP_SHA256_W(t) \
    (w[(t)&15] +=        \
     SmallSigma1(w[((t) + 14) & 15]) + w[((t) + 9) & 15] + SmallSigma0(w[((t) + 1) & 15]))
// Only d and h get new values, and t1 must take in the old h before h is overwritten. x stands
// once in the body because ZOTP_SHA256_W changes w. The braces give each round its own t1.
#define ZOTP_SHA256_ROUND(a, b, c, d, e, f, g, h, t, x)                                \
    {                                                                                  \
        const std::uint32_t t1 = h + BigSigma1(e) + Choose(e, f, g) + kRound[t] + (x); \
        d += t1;                                                                       \
        h = t1 + BigSigma0(a) + Majority(a, b, c);                                     \
    }
// Each round passes the names one place on, so the word just written as h is read as a in the
// next. After eight rounds the names are back in place and the next group can start the same way.
#define ZOTP_SHA256_EIGHT(t, x)                                    \
    ZOTP_SHA256_ROUND(a, b, c, d, e, f, g, h, (t), x((t)))         \
    ZOTP_SHA256_ROUND(h, a, b, c, d, e, f, g, (t) + 1, x((t) + 1)) \
    ZOTP_SHA256_ROUND(g, h, a, b, c, d, e, f, (t) + 2, x((t) + 2)) \
    ZOTP_SHA256_ROUND(f, g, h, a, b, c, d, e, (t) + 3, x((t) + 3)) \
    ZOTP_SHA256_ROUND(e, f, g, h, a, b, c, d, (t) + 4, x((t) + 4)) \
    ZOTP_SHA256_ROUND(d, e, f, g, h, a, b, c, (t) + 5, x((t) + 5)) \
    ZOTP_SHA256_ROUND(c, d, e, f, g, h, a, b, (t) + 6, x((t) + 6)) \
    ZOTP_SHA256_ROUND(b, c, d, e, f, g, h, a, (t) + 7, x((t) + 7))
#define ZOTP_SHA256_IN(t) w[t]

    // Rounds 0 to 15 read the block's own words; from 16 on, each word is computed in its slot as
    // its round needs it.
    ZOTP_SHA256_EIGHT(0, ZOTP_SHA256_IN)
    ZOTP_SHA256_EIGHT(8, ZOTP_SHA256_IN)
    ZOTP_SHA256_EIGHT(16, ZOTP_SHA256_W)
    ZOTP_SHA256_EIGHT(24, ZOTP_SHA256_W)
    ZOTP_SHA256_EIGHT(32, ZOTP_SHA256_W)
    ZOTP_SHA256_EIGHT(40, ZOTP_SHA256_W)
    ZOTP_SHA256_EIGHT(48, ZOTP_SHA256_W)
    ZOTP_SHA256_EIGHT(56, ZOTP_SHA256_W)

#undef ZOTP_SHA256_IN
#undef ZOTP_SHA256_EIGHT
#undef ZOTP_SHA256_ROUND
#undef ZOTP_SHA256_W

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    SecureWipe(w, sizeof(w));
}

void Sha256::Update(const void* data, std::size_t length) {
    m_blocks.Feed(static_cast<const unsigned char*>(data), length,
                  [this](const unsigned char* block) { Transform(block); });
}

void Sha256::Final(unsigned char digest[kDigestSize]) {
    // The last blocks, padding included, reach m_state during Close, so the digest is stored only
    // after it.
    m_blocks.Close(true, [this](const unsigned char* block) { Transform(block); });
    for (int i = 0; i < 8; ++i) {
        StoreBe32(m_state[i], digest + 4 * i);
    }
    SecureWipe(this, sizeof(*this));
}

}  // namespace zotp
