// The server's own digests, derivations and random values, computed with OpenSSL so that
// the server checks the client against an implementation the client does not share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zotp::devserver {

// Upper-case hex of bytes.
std::string HexUpper(const std::string& bytes);
// Bytes of hex text (either case); false on odd length or a non-hex digit.
bool HexDecode(const std::string& hex, std::string& bytes);
// The value of one hex digit (either case), or -1.
int HexValue(char c);

// ASCII a-z become A-Z; every other byte stays.
std::string AsciiUpper(const std::string& text);

// First 8 upper-case hex digits of MD5(text).
std::string Md5Hex8(const std::string& text);

// Captcha check value: Md5Hex8(clientKey + sessionId + captchaCode).
std::string CaptchaMac(const std::string& clientKey, const std::string& sessionId,
                       const std::string& captchaCode);

// Token key: first 32 upper-case hex digits of SHA-1 of AsciiUpper(login + deviceId + seed).
std::string DeriveTokenKey(const std::string& login, const std::string& deviceId,
                           const std::string& seed);

// Key check value: Md5Hex8 of the token key text.
std::string KeyCheckValue(const std::string& tokenKeyHex);

// RFC 6238 code (HMAC-SHA1, 60 s step, 6 digits) of a hex key at a step counter.
std::string TotpCode(const std::string& keyHex, std::int64_t step);

// Accepts a code at the step of utcSeconds and one step either side.
bool TotpAccepts(const std::string& keyHex, const std::string& code, std::int64_t utcSeconds);

// Random values from OpenSSL's generator; empty on failure.
std::string RandomHex(std::size_t bytes);
std::string RandomDigits(std::size_t count);

// Stored password form: "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
std::string HashPassword(const std::string& password);
bool CheckPassword(const std::string& password, const std::string& stored);

// Base64 (standard alphabet, "=" padding, no line breaks).
std::string Base64Encode(const std::string& bytes);

}  // namespace zotp::devserver
