/*
 * Builds the test pictures and judges their colours after decoding. StripePicture makes raw RGB
 * rows, EncodeJpeg compresses such rows in memory through libjpeg, and EncodeJpegBase64 wraps that
 * result as text. The colour predicates use wide limits, because JPEG compression shifts the
 * painted values a little.
 */
#include "TestJpeg.h"

#include <jpeglib.h>
#include <openssl/evp.h>

#include <cstdlib>

namespace zotp::test {

std::string EncodeJpeg(int width, int height, int components,
                       const std::vector<unsigned char>& pixels) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error manager must be in place before jpeg_create_compress, which already reports
    // through it. The standard one ends the process on a fatal error, so no failure returns to the
    // caller.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    // A null pointer and zero size make libjpeg allocate the buffer itself; the caller must free
    // it.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set first; they also reset the
    // quality, so jpeg_set_quality comes after.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels.data()) +
                       static_cast<std::size_t>(info.next_scanline) * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Only finishing flushes the last bytes and sets the final out and size. Destroying the
    // compressor leaves the buffer alone, hence the separate free after the copy.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    std::free(out);
    return jpeg;
}

std::string EncodeJpegBase64(int width, int height, int components,
                             const std::vector<unsigned char>& pixels) {
    const std::string jpeg = EncodeJpeg(width, height, components, pixels);
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes: 10 bytes need 17, and the resize then cuts the text to 16.
    std::string base64(4 * ((jpeg.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                        reinterpret_cast<const unsigned char*>(jpeg.data()),
                                        static_cast<int>(jpeg.size()));
    base64.resize(static_cast<std::size_t>(written));
    return base64;
}

std::vector<unsigned char> StripePicture(int width, int height) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3, 240);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            // The band is tested first, so it covers the stripe in the top rows.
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

}  // namespace zotp::test
