// The device identifier that binds an enrolment (and its PIN) to this PC: "8888" and a
// new random UUID written as 36 upper-case hex digits with the digit 8 where a UUID's
// hyphens would be, 40 digits in all.
#pragma once

#include <string>

namespace zotp {

// A new identifier from a random (version 4) UUID; empty when no random bytes could
// be had.
std::string NewDeviceId();

// The identifier for the 16 UUID bytes in their usual (big-endian) order.
std::string FormatDeviceId(const unsigned char bytes[16]);

}  // namespace zotp
