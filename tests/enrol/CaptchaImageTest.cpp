// The captcha bitmap turned into an image for the screen: rows upright, colours in place,
// padded rows of awkward widths without a slant. The pictures are compressed here with
// libjpeg itself.
#include "enrol/CaptchaImage.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <openssl/evp.h>

#include <QColor>
#include <cstdlib>
#include <string>
#include <vector>

#include "enrol/CaptchaPicture.h"

namespace zotp {
namespace {

std::string EncodeJpeg(int width, int height, int components,
                       const std::vector<unsigned char>& pixels) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels.data()) +
                       static_cast<std::size_t>(info.next_scanline) * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    std::free(out);
    std::string base64(4 * ((jpeg.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                        reinterpret_cast<const unsigned char*>(jpeg.data()),
                                        static_cast<int>(jpeg.size()));
    base64.resize(static_cast<std::size_t>(written));
    return base64;
}

// A light picture with a red vertical stripe (columns 56 to 71) and a blue top band (rows 0
// to 7), so a slant, a flip or swapped colours all show.
std::vector<unsigned char> StripePicture(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3, 240);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            if (y < 8) {
                p[0] = 20, p[1] = 20, p[2] = 220;
            } else if (x >= 56 && x < 72) {
                p[0] = 220, p[1] = 20, p[2] = 20;
            }
        }
    }
    return pixels;
}

bool IsRed(const QColor& c) {
    return c.red() > 170 && c.green() < 90 && c.blue() < 90;
}

bool IsBlue(const QColor& c) {
    return c.blue() > 170 && c.red() < 90 && c.green() < 90;
}

bool IsLight(const QColor& c) {
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

TEST(CaptchaImage, AwkwardWidthsShowUprightWithoutSlant) {
    for (const int width : {120, 121, 122, 123, 125}) {
        const int height = 40;
        CaptchaPicture picture;
        ASSERT_TRUE(DecodeCaptchaPicture(EncodeJpeg(width, height, 3, StripePicture(width, height)),
                                         picture));
        const QImage image = CaptchaToImage(picture);
        ASSERT_EQ(image.size(), QSize(width, height)) << width;
        for (int y = 0; y < height; ++y) {
            if (y < 6) {
                EXPECT_TRUE(IsBlue(image.pixelColor(10, y))) << width << " row " << y;
                continue;
            }
            if (y < 10) {
                continue;  // the band's edge is blurred by the compression
            }
            EXPECT_TRUE(IsRed(image.pixelColor(59, y))) << width << " row " << y;
            EXPECT_TRUE(IsRed(image.pixelColor(68, y))) << width << " row " << y;
            EXPECT_TRUE(IsLight(image.pixelColor(48, y))) << width << " row " << y;
            EXPECT_TRUE(IsLight(image.pixelColor(80, y))) << width << " row " << y;
            EXPECT_TRUE(IsLight(image.pixelColor(width - 1, y))) << width << " row " << y;
        }
    }
}

TEST(CaptchaImage, GreyPicturesAndThePlaceholder) {
    std::vector<unsigned char> grey(static_cast<std::size_t>(121) * 30, 230);
    for (int y = 0; y < 30; ++y) {
        grey[static_cast<std::size_t>(y) * 121 + 100] = 10;
        grey[static_cast<std::size_t>(y) * 121 + 101] = 10;
    }
    CaptchaPicture picture;
    ASSERT_TRUE(DecodeCaptchaPicture(EncodeJpeg(121, 30, 1, grey), picture));
    const QImage image = CaptchaToImage(picture);
    ASSERT_EQ(image.size(), QSize(121, 30));
    for (int y = 0; y < 30; ++y) {
        EXPECT_LT(qGray(image.pixel(100, y)), 120) << y;
        EXPECT_GT(qGray(image.pixel(90, y)), 200) << y;
    }

    CaptchaPicture placeholder;
    ASSERT_TRUE(ShowPlaceholderCaptcha(placeholder));
    const QImage shown = CaptchaToImage(placeholder);
    EXPECT_EQ(shown.size(), QSize(120, 40));
    EXPECT_TRUE(IsLight(shown.pixelColor(60, 20)));
}

TEST(CaptchaImage, BytesThatDoNotHoldTheRowsGiveNoImage) {
    CaptchaPicture picture;
    ASSERT_TRUE(ShowPlaceholderCaptcha(picture));
    CaptchaPicture shortened = picture;
    shortened.bytes.resize(shortened.bytes.size() - 1);
    EXPECT_TRUE(CaptchaToImage(shortened).isNull());
    CaptchaPicture taller = picture;
    taller.height += 1;
    EXPECT_TRUE(CaptchaToImage(taller).isNull());
    CaptchaPicture fourComponents = picture;
    fourComponents.components = 4;
    EXPECT_TRUE(CaptchaToImage(fourComponents).isNull());
    EXPECT_TRUE(CaptchaToImage(CaptchaPicture{}).isNull());
    EXPECT_FALSE(CaptchaToImage(picture).isNull());
}

}  // namespace
}  // namespace zotp
