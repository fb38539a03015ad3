// HMAC-SHA1 under one 16-byte key, with the key's inner and outer pad blocks folded in once:
// each MAC of an 8-byte message then costs two SHA-1 compressions.
#pragma once

#include <cstdint>

namespace zotp {

class HmacSha1Key {
public:
    HmacSha1Key() = default;
    explicit HmacSha1Key(const unsigned char key[16]) { SetKey(key); }
    ~HmacSha1Key();
    HmacSha1Key(const HmacSha1Key&) = delete;
    HmacSha1Key& operator=(const HmacSha1Key&) = delete;

    void SetKey(const unsigned char key[16]);
    // HMAC-SHA1(key, message) into out (20 bytes).
    void Mac8(const unsigned char message[8], unsigned char out[20]) const;
    // Zero-fills the keyed state.
    void Wipe();

private:
    std::uint32_t m_inner[5] = {};
    std::uint32_t m_outer[5] = {};
};

}  // namespace zotp
