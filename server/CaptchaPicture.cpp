#include "CaptchaPicture.h"

#include <jpeglib.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace zotp::devserver {

namespace {

constexpr int kChannels = 3;
// Digits are drawn from a 5 x 7 dot font, each dot a block of 4 x 5 pixels: 20 x 35
// pixels with strokes 4 to 5 pixels thick, so they stay legible when the dialog shows the
// picture at half its size.
constexpr int kGlyphColumns = 5;
constexpr int kGlyphRows = 7;
constexpr int kDotWidth = 4;
constexpr int kDotHeight = 5;
constexpr int kDigitWidth = kGlyphColumns * kDotWidth;
constexpr int kDigitHeight = kGlyphRows * kDotHeight;

// Rows of each digit, top first; bit 4 is the leftmost column.
constexpr std::array<std::array<unsigned char, kGlyphRows>, 10> kGlyphs = {{
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
}};

struct Rgb {
    unsigned char r, g, b;
};

class Canvas {
public:
    Canvas() : m_pixels(kCaptchaWidth * kCaptchaHeight * kChannels, 0xF4) {}

    void Fill(int x, int y, int w, int h, Rgb c) {
        for (int row = y; row < y + h; ++row) {
            for (int col = x; col < x + w; ++col)
                Put(col, row, c);
        }
    }
    void Put(int x, int y, Rgb c) {
        if (x < 0 || y < 0 || x >= kCaptchaWidth || y >= kCaptchaHeight)
            return;
        unsigned char* p = &m_pixels[(y * kCaptchaWidth + x) * kChannels];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    unsigned char* Row(int y) { return &m_pixels[y * kCaptchaWidth * kChannels]; }

private:
    std::vector<unsigned char> m_pixels;
};

void DrawDigit(Canvas& canvas, int x, int y, int digit, Rgb c) {
    for (int row = 0; row < kGlyphRows; ++row) {
        for (int column = 0; column < kGlyphColumns; ++column) {
            if (kGlyphs[digit][row] & (0x10 >> column))
                canvas.Fill(x + column * kDotWidth, y + row * kDotHeight, kDotWidth, kDotHeight, c);
        }
    }
}

std::mt19937 SeededGenerator() {
    std::uint32_t seed = 0;
    // The noise only has to vary; the digits' secrecy rests on the session, not on it.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&seed), sizeof seed) != 1)
        seed = 1;
    return std::mt19937(seed);
}

// Light speckles and two thin wavy lines: enough to vary every picture, too pale to be
// mistaken for the digits.
void DrawNoise(Canvas& canvas, std::mt19937& gen) {
    std::uniform_int_distribution<int> xs(0, kCaptchaWidth - 1);
    std::uniform_int_distribution<int> ys(0, kCaptchaHeight - 1);
    std::uniform_int_distribution<int> shade(170, 225);
    for (int i = 0; i < 160; ++i) {
        auto v = static_cast<unsigned char>(shade(gen));
        canvas.Put(xs(gen), ys(gen), Rgb{v, static_cast<unsigned char>(v - 25), v});
    }
    for (int line = 0; line < 2; ++line) {
        int y = ys(gen);
        std::uniform_int_distribution<int> drift(-1, 1);
        for (int x = 0; x < kCaptchaWidth; ++x) {
            y = std::clamp(y + drift(gen), 0, kCaptchaHeight - 1);
            canvas.Put(x, y, Rgb{175, 190, 215});
        }
    }
}

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Compresses the canvas. Kept free of C++ objects with destructors between setjmp and
// the last libjpeg call, as longjmp requires.
bool Compress(Canvas& canvas, unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct info{};
    ErrorManager error{};
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnJpegError;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = kCaptchaWidth;
    info.image_height = kCaptchaHeight;
    info.input_components = kChannels;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = canvas.Row(static_cast<int>(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::string MakeCaptchaJpeg(const std::string& digits) {
    Canvas canvas;
    std::mt19937 gen = SeededGenerator();
    const int pitch = kCaptchaWidth / 4;
    // At least 4 pixels between neighbouring digits.
    std::uniform_int_distribution<int> shiftX(2, pitch - kDigitWidth - 2);
    std::uniform_int_distribution<int> shiftY(0, kCaptchaHeight - kDigitHeight);
    std::uniform_int_distribution<int> ink(10, 90);
    // The noise goes underneath: nothing crosses the digits.
    DrawNoise(canvas, gen);
    for (std::size_t i = 0; i < digits.size() && i < 4; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            continue;
        const int x = static_cast<int>(i) * pitch + shiftX(gen);
        const int y = shiftY(gen);
        Rgb colour{static_cast<unsigned char>(ink(gen)), static_cast<unsigned char>(ink(gen)),
                   static_cast<unsigned char>(ink(gen))};
        DrawDigit(canvas, x, y, digits[i] - '0', colour);
    }

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool ok = Compress(canvas, &buffer, &size);
    std::string jpeg = ok && buffer != nullptr ? std::string(reinterpret_cast<char*>(buffer), size)
                                               : std::string();
    std::free(buffer);
    return jpeg;
}

}  // namespace zotp::devserver
