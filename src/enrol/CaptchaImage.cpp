/*
 * Turns the in-memory bitmap file of a captcha into a QImage. The size, the component count and
 * the row offset from the file header are checked first; only then are the rows wrapped and
 * flipped upright. A failed check gives a null image.
 */
#include "enrol/CaptchaImage.h"

#include <cstdint>

#include "enrol/CaptchaPicture.h"

namespace zotp {

namespace {

std::uint32_t ReadLe32(const std::vector<unsigned char>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

}  // namespace

QImage CaptchaToImage(const CaptchaPicture& picture) {
    constexpr std::size_t kHeaders = 54;
    if (picture.width <= 0 || picture.height <= 0 || picture.bytes.size() < kHeaders) {
        return {};
    }
    QImage::Format format = QImage::Format_Invalid;
    if (picture.components == 3) {
        format = QImage::Format_BGR888;
    } else if (picture.components == 1) {
        format = QImage::Format_Grayscale8;
    } else {
        return {};
    }
    const auto width = static_cast<std::size_t>(picture.width);
    const auto height = static_cast<std::size_t>(picture.height);
    // Stored rows are padded to a multiple of 4: a colour row 5 pixels wide has 15 bytes and takes
    // 16.
    const std::size_t rowBytes = (width * static_cast<std::size_t>(picture.components) + 3) / 4 * 4;
    const std::size_t offset = ReadLe32(picture.bytes, 10);
    // The offset is tested first, so the subtraction cannot wrap. Dividing by the row size avoids
    // a rowBytes * height product that might overflow.
    if (offset < kHeaders || offset > picture.bytes.size() ||
        (picture.bytes.size() - offset) / rowBytes < height) {
        return {};
    }
    // Wrapped, not copied: the first stored row is the picture's last line.
    const QImage bottomUp(picture.bytes.data() + offset, picture.width, picture.height,
                          static_cast<qsizetype>(rowBytes), format);
    return bottomUp.mirrored(false, true);
}

}  // namespace zotp
