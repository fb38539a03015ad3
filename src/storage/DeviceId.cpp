/*
 * Draws 16 random bytes from OpenSSL, marks them as a version 4 UUID and formats them as text; an
 * empty string reports that the generator failed.
 */
#include "storage/DeviceId.h"

#include <openssl/rand.h>

#include <cstdio>

namespace zotp {

std::string FormatDeviceId(const unsigned char b[16]) {
    // 4 prefix digits, 32 hex digits and 4 separators make 40 characters, plus the terminating
    // zero.
    char text[41];
    std::snprintf(text, sizeof text,
                  "8888%02X%02X%02X%02X8%02X%02X8%02X%02X8%02X%02X8%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

std::string NewDeviceId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        return {};
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return FormatDeviceId(bytes);
}

}  // namespace zotp
