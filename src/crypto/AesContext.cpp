/*
 * Expands an AES key into round keys and runs single 16-byte blocks through them with table
 * lookups. Key, state and tables all hold a column as one word with row 0 in the low byte.
 * Decryption keeps the round structure of encryption, which is why its schedule is reversed and
 * its inner keys are transformed beforehand. A schedule must be set up before a block is
 * processed, and the mode must match it, because both directions share one key array.
 */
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

// Zero marks an unsupported key size; SetEncryptKey turns it into kInvalidKeyLength.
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
    // Checked before anything is written, so a refused key leaves an earlier schedule as it was.
    if (rounds == 0 || key == nullptr) {
        return kInvalidKeyLength;
    }
    const AesTables& t = GetAesTables();
    const int nk = static_cast<int>(keyBits / 32);
    // Four words for the opening XOR and four per round: 44, 52 or 60 words, the last filling
    // m_roundKeys exactly.
    const int words = (rounds + 1) * 4;
    for (int i = 0; i < nk; ++i) {
        m_roundKeys[i] = LoadLe32(key + 4 * i);
    }
    for (int i = nk; i < words; ++i) {
        std::uint32_t temp = m_roundKeys[i - 1];
        // The first word of each key-sized group is rotated, substituted and given a constant.
        // With a 128-bit key, word 4 takes constant 0 and word 40 takes constant 9, the last of
        // the ten.
        if (i % nk == 0) {
            temp = SubWord(t, RotWord(temp)) ^ t.roundConstants[i / nk - 1];
        } else if (nk > 6 && i % nk == 4) {
            // Reached only with 256-bit keys (nk is 8), at words 12, 20, 28 and so on.
            temp = SubWord(t, temp);
        }
        m_roundKeys[i] = m_roundKeys[i - nk] ^ temp;
    }
    m_rounds = rounds;
    return 0;
}

int AesContext::SetDecryptKey(const unsigned char* key, unsigned keyBits) {
    // A temporary object, so its destructor wipes the encryption schedule on each return path.
    AesContext forward;
    const int result = forward.SetEncryptKey(key, keyBits);
    if (result != 0) {
        return result;
    }
    const AesTables& t = GetAesTables();
    const int rounds = forward.m_rounds;
    for (int round = 0; round <= rounds; ++round) {
        // The last encryption key comes first: with 10 rounds, round 0 takes words 40 to 43 and
        // round 10 takes words 0 to 3.
        const std::uint32_t* source = forward.m_roundKeys + 4 * (rounds - round);
        std::uint32_t* target = m_roundKeys + 4 * round;
        // The table rounds apply InvMixColumns before the key is XORed in, so the inner keys must
        // have gone through it too. The first and last keys meet no such step and are copied
        // plain.
        const bool outer = round == 0 || round == rounds;
        for (int j = 0; j < 4; ++j) {
            target[j] = outer ? source[j] : InvMixColumn(t, source[j]);
        }
    }
    m_rounds = rounds;
    return 0;
}

void AesContext::CryptBlock(int mode, const unsigned char in[16], unsigned char out[16]) const {
    // Any mode other than kEncrypt decrypts.
    if (mode == kEncrypt) {
        EncryptBlock(in, out);
    } else {
        DecryptBlock(in, out);
    }
}

// The state lives in four words (registers); each round is written out per column, two
// rounds per loop pass, so no array is indexed modulo 4 and nothing goes through memory.
#define ZOTP_AES_ROUND(T, rk, o0, o1, o2, o3, i0, i1, i2, i3)                                     \
    o0 = (rk)[0] ^ T[0][Byte(i0, 0)] ^ T[1][Byte(i1, 1)] ^ T[2][Byte(i2, 2)] ^ T[3][Byte(i3, 3)]; \
    o1 = (rk)[1] ^ T[0][Byte(i1, 0)] ^ T[1][Byte(i2, 1)] ^ T[2][Byte(i3, 2)] ^ T[3][Byte(i0, 3)]; \
    o2 = (rk)[2] ^ T[0][Byte(i2, 0)] ^ T[1][Byte(i3, 1)] ^ T[2][Byte(i0, 2)] ^ T[3][Byte(i1, 3)]; \
    o3 = (rk)[3] ^ T[0][Byte(i3, 0)] ^ T[1][Byte(i0, 1)] ^ T[2][Byte(i1, 2)] ^ T[3][Byte(i2, 3)];

// The o and i arguments must be different variables: o0 is written while the later lines still
// read i0 to i3.
#define ZOTP_AES_INV_ROUND(T, rk, o0, o1, o2, o3, i0, i1, i2, i3)                                 \
    o0 = (rk)[0] ^ T[0][Byte(i0, 0)] ^ T[1][Byte(i3, 1)] ^ T[2][Byte(i2, 2)] ^ T[3][Byte(i1, 3)]; \
    o1 = (rk)[1] ^ T[0][Byte(i1, 0)] ^ T[1][Byte(i0, 1)] ^ T[2][Byte(i3, 2)] ^ T[3][Byte(i2, 3)]; \
    o2 = (rk)[2] ^ T[0][Byte(i2, 0)] ^ T[1][Byte(i1, 1)] ^ T[2][Byte(i0, 2)] ^ T[3][Byte(i3, 3)]; \
    o3 = (rk)[3] ^ T[0][Byte(i3, 0)] ^ T[1][Byte(i2, 1)] ^ T[2][Byte(i1, 2)] ^ T[3][Byte(i0, 3)];

// The closing round has no column mix, so it reads a plain S-box and puts each byte back in its
// row. The caller passes the columns in row-shift order, which lets both directions use this
// macro.
#define ZOTP_AES_LAST(S, rk, o, i0, i1, i2, i3)             \
    o = (rk) ^ static_cast<std::uint32_t>(S[Byte(i0, 0)]) ^ \
        static_cast<std::uint32_t>(S[Byte(i1, 1)]) << 8 ^   \
        static_cast<std::uint32_t>(S[Byte(i2, 2)]) << 16 ^  \
        static_cast<std::uint32_t>(S[Byte(i3, 3)]) << 24;

// The whole input is loaded before any output is stored, so in and out may be the same buffer.
void AesContext::EncryptBlock(const unsigned char in[16], unsigned char out[16]) const {
    const AesTables& t = GetAesTables();
    const auto& T = t.forward;
    const std::uint32_t* rk = m_roundKeys;
    std::uint32_t s0 = LoadLe32(in) ^ rk[0];
    std::uint32_t s1 = LoadLe32(in + 4) ^ rk[1];
    std::uint32_t s2 = LoadLe32(in + 8) ^ rk[2];
    std::uint32_t s3 = LoadLe32(in + 12) ^ rk[3];
    std::uint32_t t0, t1, t2, t3;
    // Rounds 1 .. rounds-1 in pairs; the round count is even (10, 12 or 14).
    for (int pair = m_rounds / 2 - 1;; --pair) {
        // With 10 rounds, pair runs from 4 to 0: five odd rounds here and four even ones below
        // make nine, and the closing round follows.
        ZOTP_AES_ROUND(T, rk + 4, t0, t1, t2, t3, s0, s1, s2, s3)
        rk += 8;
        // Leaving in mid-pass puts the state in t0 to t3, with rk already at the closing round's
        // key.
        if (pair == 0) {
            break;
        }
        ZOTP_AES_ROUND(T, rk, s0, s1, s2, s3, t0, t1, t2, t3)
    }
    const std::uint8_t* S = t.forwardSbox;
    ZOTP_AES_LAST(S, rk[0], s0, t0, t1, t2, t3)
    ZOTP_AES_LAST(S, rk[1], s1, t1, t2, t3, t0)
    ZOTP_AES_LAST(S, rk[2], s2, t2, t3, t0, t1)
    ZOTP_AES_LAST(S, rk[3], s3, t3, t0, t1, t2)
    StoreLe32(s0, out);
    StoreLe32(s1, out + 4);
    StoreLe32(s2, out + 8);
    StoreLe32(s3, out + 12);
}

void AesContext::DecryptBlock(const unsigned char in[16], unsigned char out[16]) const {
    const AesTables& t = GetAesTables();
    const auto& T = t.inverse;
    const std::uint32_t* rk = m_roundKeys;
    // In a decryption schedule rk[0] to rk[3] are the last encryption round key, so this XOR
    // undoes the end of EncryptBlock.
    std::uint32_t s0 = LoadLe32(in) ^ rk[0];
    std::uint32_t s1 = LoadLe32(in + 4) ^ rk[1];
    std::uint32_t s2 = LoadLe32(in + 8) ^ rk[2];
    std::uint32_t s3 = LoadLe32(in + 12) ^ rk[3];
    std::uint32_t t0, t1, t2, t3;
    // The inverse rows shift the other way: column c takes row r from column c - r.
    for (int pair = m_rounds / 2 - 1;; --pair) {
        ZOTP_AES_INV_ROUND(T, rk + 4, t0, t1, t2, t3, s0, s1, s2, s3)
        rk += 8;
        if (pair == 0) {
            break;
        }
        ZOTP_AES_INV_ROUND(T, rk, s0, s1, s2, s3, t0, t1, t2, t3)
    }
    const std::uint8_t* S = t.inverseSbox;
    // Rows 0 to 3 of column 0 come from columns 0, 3, 2 and 1, the inverse row shift.
    ZOTP_AES_LAST(S, rk[0], s0, t0, t3, t2, t1)
    ZOTP_AES_LAST(S, rk[1], s1, t1, t0, t3, t2)
    ZOTP_AES_LAST(S, rk[2], s2, t2, t1, t0, t3)
    ZOTP_AES_LAST(S, rk[3], s3, t3, t2, t1, t0)
    StoreLe32(s0, out);
    StoreLe32(s1, out + 4);
    StoreLe32(s2, out + 8);
    StoreLe32(s3, out + 12);
}

#undef ZOTP_AES_LAST
#undef ZOTP_AES_INV_ROUND
#undef ZOTP_AES_ROUND

}  // namespace zotp
