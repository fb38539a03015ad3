/*
 * Hashes a message with SHA-1, and lends Compress and kInitialState to HmacSha1Key, which keeps
 * its own states. In streaming use, m_blocks takes the bytes from Update, and its callback
 * Transform folds blocks into m_state. Final pads, writes the digest and wipes the object, so Init
 * must come before another message.
 */
#include "crypto/Sha1.h"

#include "crypto/ByteOrder.h"
#include "crypto/SecureWipe.h"

namespace zotp {
Sha1::~Sha1() {
    SecureWipe(this, sizeof(*this));
}

void Sha1::Init() {
    for (int i = 0; i < 5; ++i) {
        m_state[i] = kInitialState[i];
    }
    m_blocks.Reset();
}

namespace {

// The four round functions; the third as the bitwise majority.
inline std::uint32_t Choose(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    // b is the mask: 1 picks c's bit, 0 picks d's.
    return d ^ (b & (c ^ d));
}
inline std::uint32_t Parity(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return b ^ c ^ d;
}
inline std::uint32_t Majority(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    return (b & c) | (d & (b | c));
}

}  // namespace

// The 80 steps unrolled over a rolling 16-word schedule; the five working words rotate
// names instead of values, so each step is a handful of register operations.
void Sha1::Compress(std::uint32_t state[5], const unsigned char block[64]) {
    std::uint32_t w[16];
    for (int t = 0; t < 16; ++t) {
        w[t] = LoadBe32(block + 4 * t);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

// Word t replaces word t - 16 in its slot. Adding 13, 8 and 2 modulo 16 reaches words t - 3, t - 8
// and t - 14 without a negative index: t = 16 reads slots 13, 8, 2 and 0 and writes slot 0. The
// macro changes w, so each t must be expanded once, in rising order.
#define ZOTP_SHA1_W(t) \
    (w[(t)&15] = Rotl(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
#define ZOTP_SHA1_STEP(f, k, a, b, c, d, e, x) \
    e += Rotl(a, 5) + f(b, c, d) + (k) + (x);  \
    b = Rotl(b, 30);
// Five steps bring the names back to their first places, so groups can follow one another
// unchanged.
#define ZOTP_SHA1_FIVE(f, k, t, x)                  \
    ZOTP_SHA1_STEP(f, k, a, b, c, d, e, x(t))       \
    ZOTP_SHA1_STEP(f, k, e, a, b, c, d, x((t) + 1)) \
    ZOTP_SHA1_STEP(f, k, d, e, a, b, c, x((t) + 2)) \
    ZOTP_SHA1_STEP(f, k, c, d, e, a, b, x((t) + 3)) \
    ZOTP_SHA1_STEP(f, k, b, c, d, e, a, x((t) + 4))
#define ZOTP_SHA1_IN(t) w[t]

    constexpr std::uint32_t k1 = 0x5a827999, k2 = 0x6ed9eba1, k3 = 0x8f1bbcdc, k4 = 0xca62c1d6;
    // The first 16 steps take words straight from the block. The change to computed words falls
    // inside the fourth group of five, which is why steps 15 to 19 are written singly.
    ZOTP_SHA1_FIVE(Choose, k1, 0, ZOTP_SHA1_IN)
    ZOTP_SHA1_FIVE(Choose, k1, 5, ZOTP_SHA1_IN)
    ZOTP_SHA1_FIVE(Choose, k1, 10, ZOTP_SHA1_IN)
    ZOTP_SHA1_STEP(Choose, k1, a, b, c, d, e, w[15])
    ZOTP_SHA1_STEP(Choose, k1, e, a, b, c, d, ZOTP_SHA1_W(16))
    ZOTP_SHA1_STEP(Choose, k1, d, e, a, b, c, ZOTP_SHA1_W(17))
    ZOTP_SHA1_STEP(Choose, k1, c, d, e, a, b, ZOTP_SHA1_W(18))
    ZOTP_SHA1_STEP(Choose, k1, b, c, d, e, a, ZOTP_SHA1_W(19))
    ZOTP_SHA1_FIVE(Parity, k2, 20, ZOTP_SHA1_W)
    ZOTP_SHA1_FIVE(Parity, k2, 25, ZOTP_SHA1_W)
    ZOTP_SHA1_FIVE(Parity, k2, 30, ZOTP_SHA1_W)
    ZOTP_SHA1_FIVE(Parity, k2, 35, ZOTP_SHA1_W)
    ZOTP_SHA1_FIVE(Majority, k3, 40, ZOTP_SHA1_W)
    ZOTP_SHA1_FIVE(Majority, k3, 45, ZOTP_SHA1_W)
    ZOTP_SHA1_FIVE(Majority, k3, 50, ZOTP_SHA1_W)
    ZOTP_SHA1_FIVE(Majority, k3, 55, ZOTP_SHA1_W)
    ZOTP_SHA1_FIVE(Parity, k4, 60, ZOTP_SHA1_W)
    ZOTP_SHA1_FIVE(Parity, k4, 65, ZOTP_SHA1_W)
    ZOTP_SHA1_FIVE(Parity, k4, 70, ZOTP_SHA1_W)
    ZOTP_SHA1_FIVE(Parity, k4, 75, ZOTP_SHA1_W)

#undef ZOTP_SHA1_IN
#undef ZOTP_SHA1_FIVE
#undef ZOTP_SHA1_STEP
#undef ZOTP_SHA1_W

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    // The schedule is derived from the message, and for HmacSha1Key that includes pad blocks made
    // from the key.
    SecureWipe(w, sizeof(w));
}

void Sha1::Update(const void* data, std::size_t length) {
    m_blocks.Feed(static_cast<const unsigned char*>(data), length,
                  [this](const unsigned char* block) { Transform(block); });
}

void Sha1::Final(unsigned char digest[kDigestSize]) {
    // Close runs the padding through Transform, so m_state must not be read before it returns.
    m_blocks.Close(true, [this](const unsigned char* block) { Transform(block); });
    for (int i = 0; i < 5; ++i) {
        StoreBe32(m_state[i], digest + 4 * i);
    }
    SecureWipe(this, sizeof(*this));
}

}  // namespace zotp
