// Pictures for the captcha tests, compressed with libjpeg itself.
#pragma once

#include <QColor>
#include <string>
#include <vector>

namespace zotp::test {

// JPEG bytes of `pixels` (rows top first, RGB or grey), quality 95.
std::string EncodeJpeg(int width, int height, int components,
                       const std::vector<unsigned char>& pixels);
// The same as standard Base64 text, as the server sends it.
std::string EncodeJpegBase64(int width, int height, int components,
                             const std::vector<unsigned char>& pixels);

// A light RGB picture with a red vertical stripe (columns 56 to 71) and a blue top band
// (rows 0 to 7), so a slant, a flip or swapped colours all show.
std::vector<unsigned char> StripePicture(int width, int height);
// Whether `image`-like pixels read back as that stripe picture (rows near the band's edge,
// blurred by the compression, are skipped); the first row that does not is in `why`.
template <class PixelAt>
bool ShowsStripePicture(int width, int height, PixelAt pixelAt, std::string& why);

bool IsRed(const QColor& c);
bool IsBlue(const QColor& c);
bool IsLight(const QColor& c);

template <class PixelAt>
bool ShowsStripePicture(int width, int height, PixelAt pixelAt, std::string& why) {
    for (int y = 0; y < height; ++y) {
        const std::string where = "width " + std::to_string(width) + " row " + std::to_string(y);
        if (y < 6) {
            if (!IsBlue(pixelAt(10, y))) {
                why = where + ": no blue band";
                return false;
            }
            continue;
        }
        if (y < 10) {
            continue;
        }
        if (!IsRed(pixelAt(59, y)) || !IsRed(pixelAt(68, y))) {
            why = where + ": the stripe moved";
            return false;
        }
        if (!IsLight(pixelAt(48, y)) || !IsLight(pixelAt(80, y)) ||
            !IsLight(pixelAt(width - 1, y))) {
            why = where + ": ink beside the stripe";
            return false;
        }
    }
    return true;
}

}  // namespace zotp::test
