#include "crypto/AesContext.h"

#include "crypto/AesTables.h"
#include "crypto/ByteOrder.h"
#include "crypto/SecureWipe.h"

namespace zotp {
namespace {

constexpr unsigned Byte(std::uint32_t w, int index) {
    return (w >> (8 * index)) & 0xFF;
}

std::uint32_t SubWord(const AesTables& t, std::uint32_t w) {
    return static_cast<std::uint32_t>(t.forwardSbox[Byte(w, 0)]) |
           static_cast<std::uint32_t>(t.forwardSbox[Byte(w, 1)]) << 8 |
           static_cast<std::uint32_t>(t.forwardSbox[Byte(w, 2)]) << 16 |
           static_cast<std::uint32_t>(t.forwardSbox[Byte(w, 3)]) << 24;
}

// Row 0 sits in the low byte, so RotWord is a right rotation of the word.
constexpr std::uint32_t RotWord(std::uint32_t w) {
    return (w >> 8) | (w << 24);
}

// InvMixColumns of one round-key word; the S-box undoes the inverse S-box in the tables.
std::uint32_t InvMixColumn(const AesTables& t, std::uint32_t w) {
    return t.inverse[0][t.forwardSbox[Byte(w, 0)]] ^ t.inverse[1][t.forwardSbox[Byte(w, 1)]] ^
           t.inverse[2][t.forwardSbox[Byte(w, 2)]] ^ t.inverse[3][t.forwardSbox[Byte(w, 3)]];
}

int RoundsForKeyBits(unsigned keyBits) {
    switch (keyBits) {
        case 128:
            return 10;
        case 192:
            return 12;
        case 256:
            return 14;
        default:
            return 0;
    }
}

}  // namespace

AesContext::~AesContext() {
    Wipe();
}

void AesContext::Wipe() {
    SecureWipe(m_roundKeys, sizeof(m_roundKeys));
    m_rounds = 0;
}

int AesContext::SetEncryptKey(const unsigned char* key, unsigned keyBits) {
    const int rounds = RoundsForKeyBits(keyBits);
    if (rounds == 0 || key == nullptr) {
        return kInvalidKeyLength;
    }
    const AesTables& t = GetAesTables();
    const int nk = static_cast<int>(keyBits / 32);
    const int words = (rounds + 1) * 4;
    for (int i = 0; i < nk; ++i) {
        m_roundKeys[i] = LoadLe32(key + 4 * i);
    }
    for (int i = nk; i < words; ++i) {
        std::uint32_t temp = m_roundKeys[i - 1];
        if (i % nk == 0) {
            temp = SubWord(t, RotWord(temp)) ^ t.roundConstants[i / nk - 1];
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(t, temp);
        }
        m_roundKeys[i] = m_roundKeys[i - nk] ^ temp;
    }
    m_rounds = rounds;
    return 0;
}

int AesContext::SetDecryptKey(const unsigned char* key, unsigned keyBits) {
    AesContext forward;
    const int result = forward.SetEncryptKey(key, keyBits);
    if (result != 0) {
        return result;
    }
    const AesTables& t = GetAesTables();
    const int rounds = forward.m_rounds;
    for (int round = 0; round <= rounds; ++round) {
        const std::uint32_t* source = forward.m_roundKeys + 4 * (rounds - round);
        std::uint32_t* target = m_roundKeys + 4 * round;
        const bool outer = round == 0 || round == rounds;
        for (int j = 0; j < 4; ++j) {
            target[j] = outer ? source[j] : InvMixColumn(t, source[j]);
        }
    }
    m_rounds = rounds;
    return 0;
}

void AesContext::CryptBlock(int mode, const unsigned char in[16], unsigned char out[16]) const {
    if (mode == kEncrypt) {
        EncryptBlock(in, out);
    } else {
        DecryptBlock(in, out);
    }
}

void AesContext::EncryptBlock(const unsigned char in[16], unsigned char out[16]) const {
    const AesTables& t = GetAesTables();
    const std::uint32_t* rk = m_roundKeys;
    std::uint32_t x[4];
    std::uint32_t y[4];
    for (int c = 0; c < 4; ++c) {
        x[c] = LoadLe32(in + 4 * c) ^ *rk++;
    }
    for (int round = 1; round < m_rounds; ++round) {
        for (int c = 0; c < 4; ++c) {
            y[c] = *rk++ ^ t.forward[0][Byte(x[c], 0)] ^ t.forward[1][Byte(x[(c + 1) % 4], 1)] ^
                   t.forward[2][Byte(x[(c + 2) % 4], 2)] ^ t.forward[3][Byte(x[(c + 3) % 4], 3)];
        }
        for (int c = 0; c < 4; ++c) {
            x[c] = y[c];
        }
    }
    for (int c = 0; c < 4; ++c) {
        y[c] = *rk++ ^ static_cast<std::uint32_t>(t.forwardSbox[Byte(x[c], 0)]) ^
               static_cast<std::uint32_t>(t.forwardSbox[Byte(x[(c + 1) % 4], 1)]) << 8 ^
               static_cast<std::uint32_t>(t.forwardSbox[Byte(x[(c + 2) % 4], 2)]) << 16 ^
               static_cast<std::uint32_t>(t.forwardSbox[Byte(x[(c + 3) % 4], 3)]) << 24;
    }
    for (int c = 0; c < 4; ++c) {
        StoreLe32(y[c], out + 4 * c);
    }
    SecureWipe(x, sizeof(x));
    SecureWipe(y, sizeof(y));
}

void AesContext::DecryptBlock(const unsigned char in[16], unsigned char out[16]) const {
    const AesTables& t = GetAesTables();
    const std::uint32_t* rk = m_roundKeys;
    std::uint32_t x[4];
    std::uint32_t y[4];
    for (int c = 0; c < 4; ++c) {
        x[c] = LoadLe32(in + 4 * c) ^ *rk++;
    }
    for (int round = 1; round < m_rounds; ++round) {
        for (int c = 0; c < 4; ++c) {
            y[c] = *rk++ ^ t.inverse[0][Byte(x[c], 0)] ^ t.inverse[1][Byte(x[(c + 3) % 4], 1)] ^
                   t.inverse[2][Byte(x[(c + 2) % 4], 2)] ^ t.inverse[3][Byte(x[(c + 1) % 4], 3)];
        }
        for (int c = 0; c < 4; ++c) {
            x[c] = y[c];
        }
    }
    for (int c = 0; c < 4; ++c) {
        y[c] = *rk++ ^ static_cast<std::uint32_t>(t.inverseSbox[Byte(x[c], 0)]) ^
               static_cast<std::uint32_t>(t.inverseSbox[Byte(x[(c + 3) % 4], 1)]) << 8 ^
               static_cast<std::uint32_t>(t.inverseSbox[Byte(x[(c + 2) % 4], 2)]) << 16 ^
               static_cast<std::uint32_t>(t.inverseSbox[Byte(x[(c + 1) % 4], 3)]) << 24;
    }
    for (int c = 0; c < 4; ++c) {
        StoreLe32(y[c], out + 4 * c);
    }
    SecureWipe(x, sizeof(x));
    SecureWipe(y, sizeof(y));
}

}  // namespace zotp
