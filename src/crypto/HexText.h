// Rendering of bytes as upper-case hex text, the shape of every stored or sent key value.
#pragma once

#include <cstddef>
#include <string>

namespace zotp {

// Two characters per byte, high nibble first, from "0123456789ABCDEF".
std::string BytesToHexUpper(const unsigned char* data, std::size_t length);

}  // namespace zotp
