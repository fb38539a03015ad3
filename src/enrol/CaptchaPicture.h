// The captcha picture: the server's Base64 JPEG turned into the bytes of a
// device-independent bitmap file, which the registration dialog only has to load.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zotp {

struct CaptchaPicture {
    int width = 0;
    int height = 0;
    int components = 0;                // 3 for colour (stored BGR), 1 for grey
    std::vector<unsigned char> bytes;  // "BM" file header, information header, rows
};

// Limits of the compressed data and of the bitmap's rows.
inline constexpr std::size_t kCaptchaJpegLimit = 20000;
inline constexpr std::size_t kCaptchaPixelLimit = 20000;

// Decodes Base64 JPEG text (characters outside the alphabet, such as line breaks, are
// skipped). False, leaving picture untouched, for data libjpeg cannot decode (its
// errors; after its warnings, such as data that ends early, the picture is what libjpeg
// completes), a picture that is neither colour nor grey, or data beyond either limit. A
// declared size beyond the pixel limit is refused before anything is decompressed.
bool DecodeCaptchaPicture(const std::string& base64Jpeg, CaptchaPicture& picture);

// The built-in picture shown before the first captcha and after a failed fetch.
const std::string& PlaceholderCaptchaText();
bool ShowPlaceholderCaptcha(CaptchaPicture& picture);

}  // namespace zotp
