// MD5 message digest (RFC 1321) as an init/update/final context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/BlockBuffer.h"

namespace zotp {

class Md5 {
public:
    static constexpr std::size_t kDigestSize = 16;

    Md5() { Init(); }
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Init();
    void Update(const void* data, std::size_t length);
    // Writes the digest and leaves the context cleared; call Init to reuse it.
    void Final(unsigned char digest[kDigestSize]);

    // The compression function alone: folds one 64-byte block into `state`.
    static void Compress(std::uint32_t state[4], const unsigned char block[64]);

private:
    void Transform(const unsigned char block[64]) { Compress(m_state, block); }

    std::uint32_t m_state[4];
    BlockBuffer m_blocks;
};

}  // namespace zotp
