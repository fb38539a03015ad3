/*
 * Computes HMAC-SHA1 of 8-byte messages by resuming SHA-1 from two saved states. SetKey must run
 * before Mac8: it leaves in m_inner and m_outer the state after each pad block, and Mac8 works on
 * copies of them, so one key serves many messages. After Wipe, which the destructor also calls, a
 * new SetKey is needed.
 */
#include "crypto/HmacSha1Key.h"

#include <cstring>

#include "crypto/ByteOrder.h"
#include "crypto/SecureWipe.h"
#include "crypto/Sha1.h"

namespace zotp {

namespace {

constexpr std::size_t kBlock = 64;

// The closing block of a message of `length` bytes whose first 64 bytes (the pad block)
// were already compressed and whose remaining `tail` bytes are given.
void ClosingBlock(unsigned char block[kBlock], const unsigned char* tail, std::size_t tailLength) {
    std::memset(block, 0, kBlock);
    std::memcpy(block, tail, tailLength);
    block[tailLength] = 0x80;
    // The length counts the pad block too: an 8-byte tail gives (64 + 8) * 8 = 576 bits, a 20-byte
    // one 672. A tail may have at most 55 bytes, so that 0x80 stays clear of the length in bytes
    // 56 to 63.
    const std::uint64_t bits = (kBlock + tailLength) * 8;
    StoreBe32(static_cast<std::uint32_t>(bits >> 32), block + 56);
    StoreBe32(static_cast<std::uint32_t>(bits), block + 60);
}

}  // namespace

HmacSha1Key::~HmacSha1Key() {
    Wipe();
}

void HmacSha1Key::Wipe() {
    SecureWipe(m_inner, sizeof(m_inner));
    SecureWipe(m_outer, sizeof(m_outer));
}

void HmacSha1Key::SetKey(const unsigned char key[16]) {
    unsigned char pad[kBlock];
    std::memset(pad, 0x36, sizeof(pad));
    // Bytes 16 to 63 keep the plain pad value, which equals XOR with a key zero-filled to the
    // block size.
    for (int i = 0; i < 16; ++i) {
        pad[i] ^= key[i];
    }
    std::memcpy(m_inner, Sha1::kInitialState, sizeof(m_inner));
    Sha1::Compress(m_inner, pad);
    std::memset(pad, 0x5C, sizeof(pad));
    for (int i = 0; i < 16; ++i) {
        pad[i] ^= key[i];
    }
    std::memcpy(m_outer, Sha1::kInitialState, sizeof(m_outer));
    Sha1::Compress(m_outer, pad);
    SecureWipe(pad, sizeof(pad));
}

void HmacSha1Key::Mac8(const unsigned char message[8], unsigned char out[20]) const {
    unsigned char block[kBlock];
    std::uint32_t state[5];
    std::memcpy(state, m_inner, sizeof(state));
    ClosingBlock(block, message, 8);
    Sha1::Compress(state, block);
    unsigned char innerDigest[20];
    for (int i = 0; i < 5; ++i) {
        StoreBe32(state[i], innerDigest + 4 * i);
    }
    std::memcpy(state, m_outer, sizeof(state));
    ClosingBlock(block, innerDigest, sizeof(innerDigest));
    Sha1::Compress(state, block);
    for (int i = 0; i < 5; ++i) {
        StoreBe32(state[i], out + 4 * i);
    }
    SecureWipe(block, sizeof(block));
    SecureWipe(innerDigest, sizeof(innerDigest));
    SecureWipe(state, sizeof(state));
}

}  // namespace zotp
