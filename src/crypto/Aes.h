// AES in ECB mode over whole blocks, with key and data as hex text; seals the token key.
#pragma once

#include <string>

namespace zotp {

// Encrypts/decrypts the data (hex) under the key (hex, 32/48/64 digits). The result is
// upper-case hex of the same byte length as the data; an invalid key length or a data
// length that is not a whole number of blocks yields that many zero bytes.
std::string AesEncryptHex(const std::string& dataHex, const std::string& keyHex);
std::string AesDecryptHex(const std::string& dataHex, const std::string& keyHex);

}  // namespace zotp
