#include "crypto/Sha1.h"

#include "crypto/ByteOrder.h"
#include "crypto/SecureWipe.h"

namespace zotp {
Sha1::~Sha1() {
    SecureWipe(this, sizeof(*this));
}

void Sha1::Init() {
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_state[4] = 0xc3d2e1f0;
    m_blocks.Reset();
}

void Sha1::Transform(const unsigned char block[64]) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        w[t] = LoadBe32(block + 4 * t);
    }
    for (int t = 16; t < 80; ++t) {
        w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    }
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f;
        std::uint32_t k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        const std::uint32_t temp = Rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
    SecureWipe(w, sizeof(w));
}

void Sha1::Update(const void* data, std::size_t length) {
    m_blocks.Feed(static_cast<const unsigned char*>(data), length,
                  [this](const unsigned char* block) { Transform(block); });
}

void Sha1::Final(unsigned char digest[kDigestSize]) {
    m_blocks.Close(true, [this](const unsigned char* block) { Transform(block); });
    for (int i = 0; i < 5; ++i) {
        StoreBe32(m_state[i], digest + 4 * i);
    }
    SecureWipe(this, sizeof(*this));
}

}  // namespace zotp
