// SHA-1 message digest (FIPS 180-4) as an init/update/final context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/BlockBuffer.h"

namespace zotp {

class Sha1 {
public:
    static constexpr std::size_t kDigestSize = 20;

    Sha1() { Init(); }
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void Init();
    void Update(const void* data, std::size_t length);
    // Writes the digest and leaves the context cleared; call Init to reuse it.
    void Final(unsigned char digest[kDigestSize]);

    // The compression function alone: folds one 64-byte block into `state`.
    static void Compress(std::uint32_t state[5], const unsigned char block[64]);
    static constexpr std::uint32_t kInitialState[5] = {0x67452301, 0xefcdab89, 0x98badcfe,
                                                       0x10325476, 0xc3d2e1f0};

private:
    void Transform(const unsigned char block[64]) { Compress(m_state, block); }

    std::uint32_t m_state[5];
    BlockBuffer m_blocks;
};

}  // namespace zotp
