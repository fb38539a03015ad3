// Conversions at the borders between UTF-16 interface text, narrow text and key material.
#pragma once

#include <cstddef>
#include <string>

namespace zotp {

// UTF-16 to UTF-8, up to the first zero character; empty on failure.
std::string WideToUtf8(const std::u16string& wide);

// True when the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing
// past U+10FFFF. Zero bytes count as characters.
bool IsUtf8Text(const std::string& text);

// Code page 936 (GBK) to UTF-16, up to the first zero byte. A byte that starts no
// character of the code page, or a lead byte without its second byte, gives U+FFFD and
// the conversion goes on with the next byte. Empty when no converter is available.
std::u16string GbkToWide(const std::string& gbk);

// Strict hex decoder. Writes the decoded bytes and a terminating zero byte into out.
// Returns 0 on success, -1 when text or out is missing, -2 for an odd length (nothing
// written), -3 at a character outside 0-9/a-z/A-Z (a zero byte is written there),
// -4 when out cannot hold the decoded bytes and the terminator (nothing written).
int HexToBytes(const char* text, unsigned char* out, std::size_t capacity);

// Lenient hex decoder: decodes floor(len/2) pairs and writes a zero byte after them.
// Returns false, writing nothing, when out cannot hold them and the terminator.
bool HexPairsToBytes(const std::string& text, unsigned char* out, std::size_t capacity);

// Base64 decoder. capacity: in, bytes available; out, bytes written. Returns false when
// the output would not fit (part of it may already be written).
bool Base64Decode(const std::string& text, unsigned char* out, std::size_t& capacity);

// Puts "0" in front of the text until it has the width; never cuts.
std::string PadLeftZeros(std::string text, std::size_t width);

// The clock's whole UTC seconds times 1000, in decimal.
std::u16string NowMillisText();

}  // namespace zotp
