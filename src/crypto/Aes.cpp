/*
 * Turns hex text into bytes, runs AES over each 16-byte block on its own, and turns the result
 * back into upper-case hex. Both public functions share one helper and differ only in the mode,
 * which picks the key schedule and the block direction together. Input that fails the length
 * checks gives zeros, not an error.
 */
#include "crypto/Aes.h"

#include <cstddef>
#include <vector>

#include "crypto/AesContext.h"
#include "crypto/Encoding.h"
#include "crypto/HexText.h"
#include "crypto/SecureWipe.h"

namespace zotp {
namespace {

constexpr std::size_t kBlock = 16;

// Buffers are sized to the input, so data of any length is taken; all of them may
// hold key material and are wiped before they are released.
std::string AesHex(int mode, const std::string& dataHex, const std::string& keyHex) {
    const std::size_t keyLength = keyHex.size() / 2;
    const std::size_t dataLength = dataHex.size() / 2;
    // One byte more than the pairs need: HexPairsToBytes writes a closing zero and refuses a
    // buffer without room for it.
    std::vector<unsigned char> key(keyLength + 1, 0);
    std::vector<unsigned char> data(dataLength + 1, 0);
    // Stays zero when a check below fails, so 32 data digits under a key of bad length come back
    // as 32 zeros.
    std::vector<unsigned char> result(dataLength + 1, 0);
    HexPairsToBytes(keyHex, key.data(), key.size());
    HexPairsToBytes(dataHex, data.data(), data.size());

    const bool validKey = keyLength == 16 || keyLength == 24 || keyLength == 32;
    if (validKey && dataLength % kBlock == 0) {
        AesContext context;
        const unsigned keyBits = static_cast<unsigned>(keyLength * 8);
        const int setup = mode == AesContext::kEncrypt ? context.SetEncryptKey(key.data(), keyBits)
                                                       : context.SetDecryptKey(key.data(), keyBits);
        if (setup == 0) {
            for (std::size_t offset = 0; offset < dataLength; offset += kBlock) {
                context.CryptBlock(mode, data.data() + offset, result.data() + offset);
            }
        }
        context.Wipe();
    }
    std::string hex = BytesToHexUpper(result.data(), dataLength);
    SecureWipe(key.data(), key.size());
    SecureWipe(data.data(), data.size());
    SecureWipe(result.data(), result.size());
    return hex;
}

}  // namespace

std::string AesEncryptHex(const std::string& dataHex, const std::string& keyHex) {
    return AesHex(AesContext::kEncrypt, dataHex, keyHex);
}

std::string AesDecryptHex(const std::string& dataHex, const std::string& keyHex) {
    return AesHex(AesContext::kDecrypt, dataHex, keyHex);
}

}  // namespace zotp
