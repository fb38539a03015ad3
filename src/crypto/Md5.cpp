/*
 * Computes MD5 by folding 64-byte blocks into four chaining words; Compress does this on a state
 * of the caller's as well. Update and Final go through m_blocks, whose callback Transform applies
 * Compress to m_state. The order is Init, which the constructor runs, then Update as often as
 * needed, then Final. Final wipes the whole object, so the chaining words are gone until Init sets
 * them again.
 */
#include "crypto/Md5.h"

#include "crypto/ByteOrder.h"
#include "crypto/SecureWipe.h"

namespace zotp {

// Covers a context dropped before Final; after Final the object is already zero.
Md5::~Md5() {
    SecureWipe(this, sizeof(*this));
}

// The buffer must be reset along with the chaining words, or bytes of an unfinished message could
// enter the next one.
void Md5::Init() {
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_blocks.Reset();
}

namespace {

// The four auxiliary functions of RFC 1321 in forms with one operation fewer: F and G
// select bits by a mask, I is unchanged.
inline std::uint32_t Fsel(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // x is the mask: where its bit is 1, z ^ (y ^ z) leaves y's bit; where it is 0, z's bit stays.
    return z ^ (x & (y ^ z));
}
inline std::uint32_t Gsel(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    // The same selection with z as the mask: 1 takes x, 0 takes y.
    return y ^ (z & (x ^ y));
}
inline std::uint32_t Hxor(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}
inline std::uint32_t Inot(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return y ^ (x | ~z);
}

}  // namespace

// The 64 steps unrolled, each with its message word, constant and shift written out, so
// the working words stay in registers and no step branches.
void Md5::Compress(std::uint32_t state[4], const unsigned char block[64]) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // MD5 reads words low byte first: bytes 01 02 03 04 give 0x04030201.
        x[i] = LoadLe32(block + 4 * i);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

// A step writes only its first word argument. The calls pass the names rotated by one place, a b c
// d and then d a b c, in place of moving the values, and after four steps the names are back where
// they began. k picks the message word, s is the shift and t the constant; the sums wrap modulo
// 2^32, as the algorithm requires.
#define ZOTP_MD5_STEP(f, a, b, c, d, k, s, t) a = b + Rotl(a + f(b, c, d) + x[k] + (t), s);

    // Four rounds of 16 steps. Counting from 0, step i takes word i in the first round, (5i + 1)
    // mod 16 in the second, (3i + 5) mod 16 in the third and 7i mod 16 in the fourth, so a round
    // uses each word once. Step 3 of the second round, for example, takes 16 mod 16 = 0.
    ZOTP_MD5_STEP(Fsel, a, b, c, d, 0, 7, 0xd76aa478)
    ZOTP_MD5_STEP(Fsel, d, a, b, c, 1, 12, 0xe8c7b756)
    ZOTP_MD5_STEP(Fsel, c, d, a, b, 2, 17, 0x242070db)
    ZOTP_MD5_STEP(Fsel, b, c, d, a, 3, 22, 0xc1bdceee)
    ZOTP_MD5_STEP(Fsel, a, b, c, d, 4, 7, 0xf57c0faf)
    ZOTP_MD5_STEP(Fsel, d, a, b, c, 5, 12, 0x4787c62a)
    ZOTP_MD5_STEP(Fsel, c, d, a, b, 6, 17, 0xa8304613)
    ZOTP_MD5_STEP(Fsel, b, c, d, a, 7, 22, 0xfd469501)
    ZOTP_MD5_STEP(Fsel, a, b, c, d, 8, 7, 0x698098d8)
    ZOTP_MD5_STEP(Fsel, d, a, b, c, 9, 12, 0x8b44f7af)
    ZOTP_MD5_STEP(Fsel, c, d, a, b, 10, 17, 0xffff5bb1)
    ZOTP_MD5_STEP(Fsel, b, c, d, a, 11, 22, 0x895cd7be)
    ZOTP_MD5_STEP(Fsel, a, b, c, d, 12, 7, 0x6b901122)
    ZOTP_MD5_STEP(Fsel, d, a, b, c, 13, 12, 0xfd987193)
    ZOTP_MD5_STEP(Fsel, c, d, a, b, 14, 17, 0xa679438e)
    ZOTP_MD5_STEP(Fsel, b, c, d, a, 15, 22, 0x49b40821)

    ZOTP_MD5_STEP(Gsel, a, b, c, d, 1, 5, 0xf61e2562)
    ZOTP_MD5_STEP(Gsel, d, a, b, c, 6, 9, 0xc040b340)
    ZOTP_MD5_STEP(Gsel, c, d, a, b, 11, 14, 0x265e5a51)
    ZOTP_MD5_STEP(Gsel, b, c, d, a, 0, 20, 0xe9b6c7aa)
    ZOTP_MD5_STEP(Gsel, a, b, c, d, 5, 5, 0xd62f105d)
    ZOTP_MD5_STEP(Gsel, d, a, b, c, 10, 9, 0x02441453)
    ZOTP_MD5_STEP(Gsel, c, d, a, b, 15, 14, 0xd8a1e681)
    ZOTP_MD5_STEP(Gsel, b, c, d, a, 4, 20, 0xe7d3fbc8)
    ZOTP_MD5_STEP(Gsel, a, b, c, d, 9, 5, 0x21e1cde6)
    ZOTP_MD5_STEP(Gsel, d, a, b, c, 14, 9, 0xc33707d6)
    ZOTP_MD5_STEP(Gsel, c, d, a, b, 3, 14, 0xf4d50d87)
    ZOTP_MD5_STEP(Gsel, b, c, d, a, 8, 20, 0x455a14ed)
    ZOTP_MD5_STEP(Gsel, a, b, c, d, 13, 5, 0xa9e3e905)
    ZOTP_MD5_STEP(Gsel, d, a, b, c, 2, 9, 0xfcefa3f8)
    ZOTP_MD5_STEP(Gsel, c, d, a, b, 7, 14, 0x676f02d9)
    ZOTP_MD5_STEP(Gsel, b, c, d, a, 12, 20, 0x8d2a4c8a)

    ZOTP_MD5_STEP(Hxor, a, b, c, d, 5, 4, 0xfffa3942)
    ZOTP_MD5_STEP(Hxor, d, a, b, c, 8, 11, 0x8771f681)
    ZOTP_MD5_STEP(Hxor, c, d, a, b, 11, 16, 0x6d9d6122)
    ZOTP_MD5_STEP(Hxor, b, c, d, a, 14, 23, 0xfde5380c)
    ZOTP_MD5_STEP(Hxor, a, b, c, d, 1, 4, 0xa4beea44)
    ZOTP_MD5_STEP(Hxor, d, a, b, c, 4, 11, 0x4bdecfa9)
    ZOTP_MD5_STEP(Hxor, c, d, a, b, 7, 16, 0xf6bb4b60)
    ZOTP_MD5_STEP(Hxor, b, c, d, a, 10, 23, 0xbebfbc70)
    ZOTP_MD5_STEP(Hxor, a, b, c, d, 13, 4, 0x289b7ec6)
    ZOTP_MD5_STEP(Hxor, d, a, b, c, 0, 11, 0xeaa127fa)
    ZOTP_MD5_STEP(Hxor, c, d, a, b, 3, 16, 0xd4ef3085)
    ZOTP_MD5_STEP(Hxor, b, c, d, a, 6, 23, 0x04881d05)
    ZOTP_MD5_STEP(Hxor, a, b, c, d, 9, 4, 0xd9d4d039)
    ZOTP_MD5_STEP(Hxor, d, a, b, c, 12, 11, 0xe6db99e5)
    ZOTP_MD5_STEP(Hxor, c, d, a, b, 15, 16, 0x1fa27cf8)
    ZOTP_MD5_STEP(Hxor, b, c, d, a, 2, 23, 0xc4ac5665)

    ZOTP_MD5_STEP(Inot, a, b, c, d, 0, 6, 0xf4292244)
    ZOTP_MD5_STEP(Inot, d, a, b, c, 7, 10, 0x432aff97)
    ZOTP_MD5_STEP(Inot, c, d, a, b, 14, 15, 0xab9423a7)
    ZOTP_MD5_STEP(Inot, b, c, d, a, 5, 21, 0xfc93a039)
    ZOTP_MD5_STEP(Inot, a, b, c, d, 12, 6, 0x655b59c3)
    ZOTP_MD5_STEP(Inot, d, a, b, c, 3, 10, 0x8f0ccc92)
    ZOTP_MD5_STEP(Inot, c, d, a, b, 10, 15, 0xffeff47d)
    ZOTP_MD5_STEP(Inot, b, c, d, a, 1, 21, 0x85845dd1)
    ZOTP_MD5_STEP(Inot, a, b, c, d, 8, 6, 0x6fa87e4f)
    ZOTP_MD5_STEP(Inot, d, a, b, c, 15, 10, 0xfe2ce6e0)
    ZOTP_MD5_STEP(Inot, c, d, a, b, 6, 15, 0xa3014314)
    ZOTP_MD5_STEP(Inot, b, c, d, a, 13, 21, 0x4e0811a1)
    ZOTP_MD5_STEP(Inot, a, b, c, d, 4, 6, 0xf7537e82)
    ZOTP_MD5_STEP(Inot, d, a, b, c, 11, 10, 0xbd3af235)
    ZOTP_MD5_STEP(Inot, c, d, a, b, 2, 15, 0x2ad7d2bb)
    ZOTP_MD5_STEP(Inot, b, c, d, a, 9, 21, 0xeb86d391)

#undef ZOTP_MD5_STEP

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    SecureWipe(x, sizeof(x));
}

void Md5::Update(const void* data, std::size_t length) {
    m_blocks.Feed(static_cast<const unsigned char*>(data), length,
                  [this](const unsigned char* block) { Transform(block); });
}

void Md5::Final(unsigned char digest[kDigestSize]) {
    // Padding goes through Transform here, so m_state is the finished hash only once Close
    // returns. MD5 pads with the bit length low byte first, where the SHA digests, which pass
    // true, have it high byte first.
    m_blocks.Close(false, [this](const unsigned char* block) { Transform(block); });
    for (int i = 0; i < 4; ++i) {
        StoreLe32(m_state[i], digest + 4 * i);
    }
    SecureWipe(this, sizeof(*this));
}

}  // namespace zotp
