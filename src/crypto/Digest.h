// Digest text operations in the exact shapes stored in config.json and sent to the server.
// All hex output is upper case.
#pragma once

#include <string>

namespace zotp {

// First 8 hex digits of MD5 over the text, unchanged.
std::string Md5Hex8(const std::string& text);

// First 32 hex digits of SHA-1 over first+second+third, upper-cased byte by byte (a-z only).
std::string Sha1Hex32(const std::string& first, const std::string& second,
                      const std::string& third);

// All 64 hex digits of SHA-256 over first+second, upper-cased byte by byte (a-z only).
std::string Sha256Hex(const std::string& first, const std::string& second);

// HMAC-SHA1 of an 8-byte message under a 16-byte key; writes 20 bytes.
void HmacSha1(const unsigned char key[16], const unsigned char message[8], unsigned char out[20]);

}  // namespace zotp
