// The 64-byte block buffering and the closing block that MD5, SHA-1 and SHA-256 share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zotp {

class BlockBuffer {
public:
    static constexpr std::size_t kBlockSize = 64;

    void Reset() {
        m_total = 0;
        std::memset(m_buffer, 0, sizeof(m_buffer));
    }

    // Takes message bytes in; calls transform(block) for every whole 64-byte block.
    template <typename Transform>
    void Feed(const unsigned char* in, std::size_t length, Transform&& transform) {
        std::size_t used = static_cast<std::size_t>(m_total % kBlockSize);
        m_total += length;
        if (used > 0) {
            const std::size_t take = length < kBlockSize - used ? length : kBlockSize - used;
            std::memcpy(m_buffer + used, in, take);
            in += take;
            length -= take;
            used += take;
            if (used < kBlockSize) {
                return;
            }
            transform(m_buffer);
        }
        for (; length >= kBlockSize; in += kBlockSize, length -= kBlockSize) {
            transform(in);
        }
        if (length > 0) {
            std::memcpy(m_buffer, in, length);
        }
    }

    // Closes the message: 0x80, zeros up to 56 mod 64, then the message length in bits
    // as a 64-bit number, big-endian (SHA) or little-endian (MD5).
    template <typename Transform>
    void Close(bool bigEndianLength, Transform&& transform) {
        const std::uint64_t bits = m_total * 8;
        const std::size_t used = static_cast<std::size_t>(m_total % kBlockSize);
        const std::size_t padLength = (used < 56 ? 56 : 120) - used;
        unsigned char pad[kBlockSize + 8] = {0x80};
        for (int i = 0; i < 8; ++i) {
            const int shift = bigEndianLength ? 56 - 8 * i : 8 * i;
            pad[padLength + i] = static_cast<unsigned char>(bits >> shift);
        }
        Feed(pad, padLength + 8, transform);
    }

private:
    std::uint64_t m_total = 0;  // message bytes taken in so far
    unsigned char m_buffer[kBlockSize] = {};
};

}  // namespace zotp
