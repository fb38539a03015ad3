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
constexpr int kDigitWidth = 18;
constexpr int kDigitHeight = 28;
constexpr int kStroke = 3;

// Segments a to g as bits 0 to 6, for the digits 0 to 9.
constexpr std::array<unsigned, 10> kSegments = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                0x6D, 0x7D, 0x07, 0x7F, 0x6F};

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
    const int w = kDigitWidth;
    const int half = kDigitHeight / 2;
    const unsigned bits = kSegments[digit];
    const int t = kStroke;
    if (bits & 0x01)
        canvas.Fill(x, y, w, t, c);  // a
    if (bits & 0x02)
        canvas.Fill(x + w - t, y, t, half, c);  // b
    if (bits & 0x04)
        canvas.Fill(x + w - t, y + half, t, half, c);  // c
    if (bits & 0x08)
        canvas.Fill(x, y + 2 * half - t, w, t, c);  // d
    if (bits & 0x10)
        canvas.Fill(x, y + half, t, half, c);  // e
    if (bits & 0x20)
        canvas.Fill(x, y, t, half, c);  // f
    if (bits & 0x40)
        canvas.Fill(x, y + half - t / 2 - 1, w, t, c);  // g
}

std::mt19937 SeededGenerator() {
    std::uint32_t seed = 0;
    // The noise only has to vary; the digits' secrecy rests on the session, not on it.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&seed), sizeof seed) != 1)
        seed = 1;
    return std::mt19937(seed);
}

void DrawNoise(Canvas& canvas, std::mt19937& gen) {
    std::uniform_int_distribution<int> xs(0, kCaptchaWidth - 1);
    std::uniform_int_distribution<int> ys(0, kCaptchaHeight - 1);
    std::uniform_int_distribution<int> shade(150, 230);
    for (int i = 0; i < 160; ++i) {
        auto v = static_cast<unsigned char>(shade(gen));
        canvas.Put(xs(gen), ys(gen), Rgb{v, static_cast<unsigned char>(v - 40), v});
    }
    for (int line = 0; line < 2; ++line) {
        int y = ys(gen);
        std::uniform_int_distribution<int> drift(-1, 1);
        for (int x = 0; x < kCaptchaWidth; ++x) {
            y = std::clamp(y + drift(gen), 0, kCaptchaHeight - 1);
            canvas.Put(x, y, Rgb{180, 190, 210});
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
    std::uniform_int_distribution<int> jitter(-3, 3);
    std::uniform_int_distribution<int> ink(20, 100);
    const int pitch = kCaptchaWidth / 4;
    for (std::size_t i = 0; i < digits.size() && i < 4; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            continue;
        int x = static_cast<int>(i) * pitch + (pitch - kDigitWidth) / 2 + jitter(gen);
        int y = (kCaptchaHeight - kDigitHeight) / 2 + jitter(gen);
        Rgb colour{static_cast<unsigned char>(ink(gen)), static_cast<unsigned char>(ink(gen)),
                   static_cast<unsigned char>(ink(gen))};
        DrawDigit(canvas, x, y, digits[i] - '0', colour);
    }
    DrawNoise(canvas, gen);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool ok = Compress(canvas, &buffer, &size);
    std::string jpeg = ok && buffer != nullptr ? std::string(reinterpret_cast<char*>(buffer), size)
                                               : std::string();
    std::free(buffer);
    return jpeg;
}

}  // namespace zotp::devserver
