#include "CaptchaPicture.h"

#include <gtest/gtest.h>

#include "ServerTestSupport.h"

namespace zotp::devserver {
namespace {

// Dark pixels (ink of the digits; the noise is lighter) in one quarter of the picture.
int InkInCell(const std::vector<unsigned char>& pixels, int cell) {
    int count = 0;
    const int pitch = kCaptchaWidth / 4;
    for (int y = 0; y < kCaptchaHeight; ++y) {
        for (int x = cell * pitch; x < (cell + 1) * pitch; ++x) {
            const unsigned char* p = &pixels[(y * kCaptchaWidth + x) * 3];
            if (p[0] + p[1] + p[2] < 3 * 125)
                ++count;
        }
    }
    return count;
}

std::vector<unsigned char> Decode(const std::string& digits) {
    std::string jpeg = MakeCaptchaJpeg(digits);
    int width = 0, height = 0, components = 0;
    std::vector<unsigned char> pixels;
    EXPECT_TRUE(test::DecodeJpeg(jpeg, width, height, components, pixels));
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 40);
    EXPECT_EQ(components, 3);
    return pixels;
}

TEST(CaptchaPictureTest, DecodesWithLibjpegAsColour120By40) {
    std::string jpeg = MakeCaptchaJpeg("0123");
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    EXPECT_LT(jpeg.size(), 20000u);  // the client's buffer for the compressed picture
    Decode("0123");
}

TEST(CaptchaPictureTest, EveryDigitLeavesInkInItsOwnCell) {
    std::vector<unsigned char> pixels = Decode("8181");
    const int eight = InkInCell(pixels, 0);
    const int one = InkInCell(pixels, 1);
    EXPECT_GT(one, 20);
    EXPECT_GT(eight, 2 * one);  // seven segments against two
    EXPECT_GT(InkInCell(pixels, 2), 2 * InkInCell(pixels, 3));
}

TEST(CaptchaPictureTest, NonDigitsStayBlank) {
    std::vector<unsigned char> pixels = Decode("8x8 ");
    EXPECT_GT(InkInCell(pixels, 0), 60);
    EXPECT_LT(InkInCell(pixels, 1), 15);
    EXPECT_LT(InkInCell(pixels, 3), 15);
}

}  // namespace
}  // namespace zotp::devserver
