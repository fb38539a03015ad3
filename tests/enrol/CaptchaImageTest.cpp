// The captcha bitmap turned into an image for the screen: rows upright, colours in place,
// padded rows of awkward widths without a slant. The pictures are compressed here with
// libjpeg itself.
#include "enrol/CaptchaImage.h"

#include <gtest/gtest.h>

#include <QColor>
#include <string>
#include <vector>

#include "enrol/CaptchaPicture.h"
#include "enrol/TestJpeg.h"

namespace zotp {
namespace {

using test::EncodeJpegBase64;
using test::IsLight;
using test::StripePicture;

TEST(CaptchaImage, AwkwardWidthsShowUprightWithoutSlant) {
    for (const int width : {120, 121, 122, 123, 125}) {
        const int height = 40;
        CaptchaPicture picture;
        ASSERT_TRUE(DecodeCaptchaPicture(
            EncodeJpegBase64(width, height, 3, StripePicture(width, height)), picture));
        const QImage image = CaptchaToImage(picture);
        ASSERT_EQ(image.size(), QSize(width, height)) << width;
        std::string why;
        EXPECT_TRUE(test::ShowsStripePicture(
            width, height, [&](int x, int y) { return image.pixelColor(x, y); }, why))
            << why;
    }
}

TEST(CaptchaImage, GreyPicturesAndThePlaceholder) {
    std::vector<unsigned char> grey(static_cast<std::size_t>(121) * 30, 230);
    for (int y = 0; y < 30; ++y) {
        grey[static_cast<std::size_t>(y) * 121 + 100] = 10;
        grey[static_cast<std::size_t>(y) * 121 + 101] = 10;
    }
    CaptchaPicture picture;
    ASSERT_TRUE(DecodeCaptchaPicture(EncodeJpegBase64(121, 30, 1, grey), picture));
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
