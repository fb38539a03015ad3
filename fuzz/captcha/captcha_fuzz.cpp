// The captcha picture from a hostile server: as Base64 text, or as JPEG bytes (encoded
// here, so the mutations work on the picture's structure). Decoding never fails hard,
// never goes past the limits, and a decoded picture is a whole bitmap file.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "enrol/CaptchaPicture.h"

namespace {

std::string ToBase64(const std::uint8_t* data, std::size_t size) {
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data,
                                       static_cast<int>(size));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::uint32_t Le32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void CheckPicture(const zotp::CaptchaPicture& picture) {
    FUZZ_CHECK(picture.width > 0 && picture.height > 0);
    FUZZ_CHECK(picture.components == 1 || picture.components == 3);
    const std::size_t rowBytes =
        (static_cast<std::size_t>(picture.width) * picture.components + 3) / 4 * 4;
    FUZZ_CHECK(rowBytes * static_cast<std::size_t>(picture.height) <= zotp::kCaptchaPixelLimit);
    const std::size_t offset = 54 + (picture.components == 1 ? 1024 : 0);
    FUZZ_CHECK(picture.bytes.size() == offset + rowBytes * picture.height);
    FUZZ_CHECK(picture.bytes[0] == 'B' && picture.bytes[1] == 'M');
    FUZZ_CHECK(Le32(picture.bytes, 2) == picture.bytes.size());
    FUZZ_CHECK(Le32(picture.bytes, 10) == offset);
    FUZZ_CHECK(Le32(picture.bytes, 18) == static_cast<std::uint32_t>(picture.width));
    FUZZ_CHECK(Le32(picture.bytes, 22) == static_cast<std::uint32_t>(picture.height));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // First byte 'J': the rest is JPEG bytes; anything else: the whole input is the text.
    const std::string text = data[0] == 'J'
                                 ? ToBase64(data + 1, size - 1)
                                 : std::string(reinterpret_cast<const char*>(data), size);
    zotp::CaptchaPicture picture;
    if (zotp::DecodeCaptchaPicture(text, picture)) {
        CheckPicture(picture);
    } else {
        FUZZ_CHECK(picture.bytes.empty() && picture.width == 0);
    }
    return 0;
}
