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
    EXPECT_GT(eight, one * 3 / 2);  // twenty dots against eleven
    EXPECT_GT(InkInCell(pixels, 2), InkInCell(pixels, 3) * 3 / 2);
}

TEST(CaptchaPictureTest, NonDigitsStayBlank) {
    std::vector<unsigned char> pixels = Decode("8x8 ");
    EXPECT_GT(InkInCell(pixels, 0), 60);
    EXPECT_LT(InkInCell(pixels, 1), 15);
    EXPECT_LT(InkInCell(pixels, 3), 15);
}

// How a reader sees the digits: the usual 5 x 7 dot shapes, looked for at every place in
// each quarter of the picture.
const char* const kShapes[10][7] = {
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},
};

// Darkness of the picture at `scale` (1: as sent; 2: each 2 x 2 block averaged, as the
// dialog shows it in a control of about half the size).
struct Ink {
    int width = 0, height = 0;
    std::vector<int> sum;  // channel sum per pixel
    bool Dark(double x, double y) const {
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        if (ix < 0 || iy < 0 || ix >= width || iy >= height)
            return false;
        return sum[iy * width + ix] < 3 * 150;
    }
};

Ink Shrink(const std::vector<unsigned char>& pixels, int scale) {
    Ink ink;
    ink.width = kCaptchaWidth / scale;
    ink.height = kCaptchaHeight / scale;
    for (int y = 0; y < ink.height; ++y) {
        for (int x = 0; x < ink.width; ++x) {
            int total = 0;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    const unsigned char* p =
                        &pixels[((y * scale + dy) * kCaptchaWidth + x * scale + dx) * 3];
                    total += p[0] + p[1] + p[2];
                }
            }
            ink.sum.push_back(total / (scale * scale));
        }
    }
    return ink;
}

// Fewest dots that disagree with `digit` anywhere in quarter `cell`.
int BestMismatch(const Ink& ink, int scale, int cell, int digit) {
    int best = 35;
    const double dotW = 4.0 / scale, dotH = 5.0 / scale;
    for (int ox = cell * 30 - 2; ox <= cell * 30 + 12; ++ox) {
        for (int oy = -2; oy <= 7; ++oy) {
            int mismatches = 0;
            for (int row = 0; row < 7; ++row) {
                for (int col = 0; col < 5; ++col) {
                    const bool want = kShapes[digit][row][col] == '#';
                    const double x = double(ox) / scale + (col + 0.5) * dotW;
                    const double y = double(oy) / scale + (row + 0.5) * dotH;
                    mismatches += want != ink.Dark(x, y);
                }
            }
            best = std::min(best, mismatches);
        }
    }
    return best;
}

// As sent, every dot of every digit is where the shape says and no other digit comes close;
// at half size the shown digit is still the one that fits best.
TEST(CaptchaPictureTest, EveryDigitReadsUnmistakablyAtFullAndHalfSize) {
    for (const char* digits : {"0123", "4567", "8901", "2345", "6789", "1174", "3858"}) {
        for (int round = 0; round < 3; ++round) {  // the digits move from picture to picture
            std::vector<unsigned char> pixels = Decode(digits);
            for (const int scale : {1, 2}) {
                const Ink ink = Shrink(pixels, scale);
                for (int cell = 0; cell < 4; ++cell) {
                    const int shown = digits[cell] - '0';
                    const int fit = BestMismatch(ink, scale, cell, shown);
                    if (scale == 1) {
                        EXPECT_EQ(fit, 0) << digits << " cell " << cell;
                    }
                    for (int other = 0; other < 10; ++other) {
                        if (other != shown) {
                            EXPECT_GE(BestMismatch(ink, scale, cell, other),
                                      scale == 1 ? fit + 4 : fit + 1)
                                << digits << " cell " << cell << " looks like " << other
                                << " at scale " << scale;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace zotp::devserver
