// One AES key schedule (128-, 192- or 256-bit key) and the block operation over it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zotp {

class AesContext {
public:
    static constexpr int kEncrypt = 1;
    static constexpr int kDecrypt = 0;
    static constexpr int kInvalidKeyLength = -32;

    AesContext() = default;
    ~AesContext();
    AesContext(const AesContext&) = delete;
    AesContext& operator=(const AesContext&) = delete;

    // Each returns 0, or kInvalidKeyLength for a key of other than 128, 192 or 256 bits.
    int SetEncryptKey(const unsigned char* key, unsigned keyBits);
    // The equivalent inverse cipher's schedule, made from the encryption schedule.
    int SetDecryptKey(const unsigned char* key, unsigned keyBits);

    // One 16-byte block; mode kEncrypt or kDecrypt must match the schedule set up.
    void CryptBlock(int mode, const unsigned char in[16], unsigned char out[16]) const;

    // Zero-fills the schedule.
    void Wipe();

    int rounds() const { return m_rounds; }
    const std::uint32_t* roundKeys() const { return m_roundKeys; }

private:
    void EncryptBlock(const unsigned char in[16], unsigned char out[16]) const;
    void DecryptBlock(const unsigned char in[16], unsigned char out[16]) const;

    int m_rounds = 0;
    // (rounds + 1) * 4 words, in the order the block operation uses them.
    std::uint32_t m_roundKeys[60] = {};
};

}  // namespace zotp
