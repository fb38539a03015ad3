// SHA-256 message digest (FIPS 180-4) as an init/update/final context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/BlockBuffer.h"

namespace zotp {

class Sha256 {
public:
    static constexpr std::size_t kDigestSize = 32;

    Sha256() { Init(); }
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Init();
    void Update(const void* data, std::size_t length);
    // Writes the digest and leaves the context cleared; call Init to reuse it.
    void Final(unsigned char digest[kDigestSize]);

    // The compression function alone: folds one 64-byte block into `state`.
    static void Compress(std::uint32_t state[8], const unsigned char block[64]);

private:
    void Transform(const unsigned char block[64]) { Compress(m_state, block); }

    std::uint32_t m_state[8];
    BlockBuffer m_blocks;
};

}  // namespace zotp
