#include "crypto/HexText.h"

#include <array>
#include <cstring>

namespace zotp {
namespace {

// The two digits of every byte value, so each byte is one table read and one 2-byte store.
constexpr std::array<char, 512> MakeHexPairs() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (int value = 0; value < 256; ++value) {
        pairs[2 * value] = kDigits[value >> 4];
        pairs[2 * value + 1] = kDigits[value & 0x0F];
    }
    return pairs;
}

constexpr std::array<char, 512> kHexPairs = MakeHexPairs();

}  // namespace

std::string BytesToHexUpper(const unsigned char* data, std::size_t length) {
    std::string text(length * 2, '0');
    char* out = text.data();
    for (std::size_t i = 0; i < length; ++i) {
        std::memcpy(out + 2 * i, &kHexPairs[2 * data[i]], 2);
    }
    return text;
}

}  // namespace zotp
