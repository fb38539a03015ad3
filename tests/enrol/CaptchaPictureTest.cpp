// The captcha picture as bitmap bytes, checked against pictures compressed and
// decompressed here with libjpeg directly.
#include "enrol/CaptchaPicture.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <openssl/evp.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zotp {
namespace {

using Pixels = std::vector<unsigned char>;

// Kept apart from TestJpeg.h on purpose: this test builds without Qt (TestJpeg.h brings
// QColor), encodes progressive pictures too, and is only libjpeg's own encoder, the oracle
// the captcha decoder is checked against, not logic of this program.
std::string EncodeJpeg(int width, int height, int components, const Pixels& pixels,
                       bool progressive = false) {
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
    if (progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels.data()) +
                       static_cast<std::size_t>(info.next_scanline) * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return jpeg;
}

// What libjpeg itself makes of the data: top-down rows, RGB or grey.
Pixels DecodeWithLibjpeg(const std::string& jpeg) {
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    const std::size_t stride = info.output_width * info.output_components;
    Pixels pixels(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

struct ReferenceTrap {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

// libjpeg's own verdict: nothing on an error, and after warnings the picture it
// completes (its default handling, only quiet).
[[gnu::noinline]] std::optional<Pixels> ReferenceDecode(const std::string& jpeg) {
    jpeg_decompress_struct info;
    ReferenceTrap trap;
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<ReferenceTrap*>(c->err)->back, 1);
    };
    trap.manager.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&info);
    static Pixels pixels;
    if (setjmp(trap.back) != 0) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    const std::size_t stride = info.output_width * info.output_components;
    pixels.assign(stride * info.output_height, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

// Offset of the first marker with this code after the start marker, or npos.
std::size_t FindMarker(const std::string& jpeg, unsigned char code) {
    for (std::size_t at = 2; at + 1 < jpeg.size(); ++at) {
        if (static_cast<unsigned char>(jpeg[at]) == 0xFF &&
            static_cast<unsigned char>(jpeg[at + 1]) == code) {
            return at;
        }
    }
    return std::string::npos;
}

// The same data with another size written into its frame header.
std::string WithDeclaredSize(std::string jpeg, unsigned width, unsigned height) {
    std::size_t sof = FindMarker(jpeg, 0xC0);
    if (sof == std::string::npos) {
        sof = FindMarker(jpeg, 0xC2);
    }
    EXPECT_NE(sof, std::string::npos);
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width);
    return jpeg;
}

std::string ToBase64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Pixels Pattern(int width, int height, int components) {
    Pixels pixels(static_cast<std::size_t>(width) * height * components);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                // Broad bands so the compressed picture stays close to the original.
                pixels[(static_cast<std::size_t>(y) * width + x) * components + c] =
                    static_cast<unsigned char>((x / 8) * 20 + (y / 10) * 50 + c * 70);
            }
        }
    }
    return pixels;
}

std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t Le16(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Checks the headers and that each stored row is the matching scan line, bottom-up,
// with colour reversed to BGR and the padding zero.
void ExpectBitmapOf(const CaptchaPicture& picture, const Pixels& scanLines, int width, int height,
                    int components) {
    const std::vector<unsigned char>& b = picture.bytes;
    const std::size_t row = (static_cast<std::size_t>(width) * components + 3) / 4 * 4;
    const std::size_t offset = components == 1 ? 54 + 1024 : 54;
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    ASSERT_EQ(picture.components, components);
    ASSERT_EQ(b.size(), offset + row * height);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32(b, 2), b.size());
    EXPECT_EQ(Le32(b, 10), offset);
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(Le32(b, 18), static_cast<std::uint32_t>(width));
    EXPECT_EQ(Le32(b, 22), static_cast<std::uint32_t>(height));
    EXPECT_EQ(Le16(b, 26), 1);
    EXPECT_EQ(Le16(b, 28), 8 * components);
    EXPECT_EQ(Le32(b, 30), 0u);
    EXPECT_EQ(Le32(b, 34), row * height);
    for (std::size_t at = 38; at < 54; at += 4) {
        EXPECT_EQ(Le32(b, at), 0u);
    }
    if (components == 1) {
        for (std::size_t i = 0; i < 256; ++i) {
            ASSERT_EQ(Le32(b, 54 + 4 * i), static_cast<std::uint32_t>(i * 0x010101)) << i;
        }
    }
    const std::size_t stride = static_cast<std::size_t>(width) * components;
    for (int y = 0; y < height; ++y) {
        const unsigned char* stored = b.data() + offset + (height - 1 - y) * row;
        const unsigned char* line = scanLines.data() + y * stride;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                ASSERT_EQ(stored[x * components + c], line[x * components + components - 1 - c])
                    << "row " << y << " pixel " << x;
            }
        }
        for (std::size_t pad = stride; pad < row; ++pad) {
            ASSERT_EQ(stored[pad], 0) << "row " << y;
        }
    }
}

TEST(CaptchaPicture, PlaceholderIsAnAlmostWhite120By40Frame) {
    CaptchaPicture picture;
    ASSERT_TRUE(ShowPlaceholderCaptcha(picture));
    std::string jpeg(20000, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(jpeg.data()),
                        reinterpret_cast<const unsigned char*>(PlaceholderCaptchaText().data()),
                        static_cast<int>(PlaceholderCaptchaText().size()));
    ASSERT_GT(n, 0);
    jpeg.resize(static_cast<std::size_t>(n));
    while (!jpeg.empty() && jpeg.back() == '\0') {
        jpeg.pop_back();  // EVP_DecodeBlock counts the padding as zero bytes
    }
    const Pixels reference = DecodeWithLibjpeg(jpeg);
    ExpectBitmapOf(picture, reference, 120, 40, 3);
    EXPECT_EQ(picture.bytes.size(), 54u + 14400u);
    // Middle light, edge darker.
    const std::size_t middle = 54 + 20 * 360 + 60 * 3;
    EXPECT_GT(picture.bytes[middle], 240);
    EXPECT_LT(picture.bytes[54 + 1], picture.bytes[middle]);
}

TEST(CaptchaPicture, ColourAndGreyPicturesOfAwkwardWidths) {
    struct Case {
        int width;
        int height;
        int components;
    };
    for (const Case& c : {Case{120, 40, 3}, Case{121, 40, 3}, Case{122, 7, 3}, Case{1, 1, 3},
                          Case{50, 20, 1}, Case{121, 40, 1}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                     std::to_string(c.components));
        const std::string jpeg =
            EncodeJpeg(c.width, c.height, c.components, Pattern(c.width, c.height, c.components));
        CaptchaPicture picture;
        ASSERT_TRUE(DecodeCaptchaPicture(ToBase64(jpeg), picture));
        ExpectBitmapOf(picture, DecodeWithLibjpeg(jpeg), c.width, c.height, c.components);
    }
}

TEST(CaptchaPicture, LineBreaksInTheTextChangeNothing) {
    const std::string text = ToBase64(EncodeJpeg(121, 40, 3, Pattern(121, 40, 3)));
    std::string wrapped;
    for (std::size_t i = 0; i < text.size(); i += 76) {
        wrapped += text.substr(i, 76) + "\r\n";
    }
    CaptchaPicture plain;
    CaptchaPicture broken;
    ASSERT_TRUE(DecodeCaptchaPicture(text, plain));
    ASSERT_TRUE(DecodeCaptchaPicture(wrapped, broken));
    EXPECT_EQ(plain.bytes, broken.bytes);
}

TEST(CaptchaPicture, BadDataFailsAndLeavesThePictureAlone) {
    const std::string good = EncodeJpeg(120, 40, 3, Pattern(120, 40, 3));
    std::string corrupt = good;
    for (std::size_t i = good.size() / 2; i < good.size() / 2 + 40; ++i) {
        corrupt[i] = static_cast<char>(0xFF);
    }
    std::string padded = good;
    padded.resize(kCaptchaJpegLimit + 1, '\0');
    const std::string tooWide = EncodeJpeg(170, 40, 3, Pattern(170, 40, 3));  // 20,400 bytes
    const std::string cmyk = [] {
        jpeg_compress_struct info;
        jpeg_error_mgr err;
        info.err = jpeg_std_error(&err);
        jpeg_create_compress(&info);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = 8;
        info.image_height = 8;
        info.input_components = 4;
        info.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&info);
        jpeg_start_compress(&info, TRUE);
        Pixels row(32, 0x40);
        while (info.next_scanline < 8) {
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&info, &r, 1);
        }
        jpeg_finish_compress(&info);
        std::string jpeg(reinterpret_cast<char*>(out), size);
        jpeg_destroy_compress(&info);
        std::free(out);
        return jpeg;
    }();
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not a picture", ToBase64("hello, this is not a JPEG file at all")},
        {"only line breaks", "\r\n\r\n"},
        {"header only", ToBase64(good.substr(0, 200))},
        {"damaged scan data", ToBase64(corrupt)},
        {"more than 20,000 bytes of data", ToBase64(padded)},
        {"more than 20,000 bytes of pixels", ToBase64(tooWide)},
        {"four components", ToBase64(cmyk)},
    };
    CaptchaPicture before;
    ASSERT_TRUE(ShowPlaceholderCaptcha(before));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptchaPicture picture = before;
        EXPECT_FALSE(DecodeCaptchaPicture(c.text, picture));
        EXPECT_EQ(picture.bytes, before.bytes);
        EXPECT_EQ(picture.width, 120);
    }
}

TEST(CaptchaPicture, WarningsAloneStillDecodeAsLibjpegCompletesThem) {
    const std::string good = EncodeJpeg(120, 40, 3, Pattern(120, 40, 3));
    std::string strayBytes = good;
    strayBytes.insert(FindMarker(good, 0xDA), "\x12\x34\x56");
    std::string jfifVersion2 = good;
    ASSERT_EQ(jfifVersion2.substr(6, 5), std::string("JFIF\0", 5));
    jfifVersion2[11] = 2;
    struct Case {
        const char* name;
        std::string jpeg;
    };
    const Case cases[] = {
        {"no end-of-image marker", good.substr(0, good.size() - 2)},
        {"stray bytes before a marker", strayBytes},
        {"unknown JFIF version", jfifVersion2},
        {"scan data ends early", good.substr(0, good.size() / 2)},
        {"first marker after the start overwritten",
         [&] {
             std::string noMarker = good;
             noMarker[2] = 0x00;
             return noMarker;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Pixels> reference = ReferenceDecode(c.jpeg);
        ASSERT_TRUE(reference.has_value()) << "libjpeg itself refuses the picture";
        CaptchaPicture picture;
        ASSERT_TRUE(DecodeCaptchaPicture(ToBase64(c.jpeg), picture));
        ExpectBitmapOf(picture, *reference, 120, 40, 3);
    }
}

// The process's peak resident memory in KiB, after resetting the peak when reset is set.
long PeakResidentKiB(bool reset) {
    if (reset) {
        std::ofstream("/proc/self/clear_refs") << "5";
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// A picture declaring a huge size is refused from its header: a progressive one would
// otherwise be decoded whole (gigabytes for 40000 x 40000) before any row is read.
TEST(CaptchaPicture, DeclaredSizeBeyondACaptchaIsRefusedBeforeDecoding) {
    const std::string progressiveGrey = EncodeJpeg(8, 8, 1, Pattern(8, 8, 1), true);
    const std::string progressiveColour = EncodeJpeg(16, 16, 3, Pattern(16, 16, 3), true);
    const std::string baseline = EncodeJpeg(16, 16, 3, Pattern(16, 16, 3));
    struct Case {
        const char* name;
        std::string jpeg;
    };
    const Case cases[] = {
        {"progressive grey 40000 x 40000", WithDeclaredSize(progressiveGrey, 40000, 40000)},
        {"progressive colour 65535 x 65535", WithDeclaredSize(progressiveColour, 65535, 65535)},
        {"progressive grey 20001 x 1", WithDeclaredSize(progressiveGrey, 20001, 1)},
        {"baseline 40000 x 40000", WithDeclaredSize(baseline, 40000, 40000)},
        {"baseline 1 x 6667", WithDeclaredSize(baseline, 1, 6667)},
    };
    CaptchaPicture before;
    ASSERT_TRUE(ShowPlaceholderCaptcha(before));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptchaPicture picture = before;
        EXPECT_FALSE(DecodeCaptchaPicture(ToBase64(c.jpeg), picture));
        EXPECT_EQ(picture.bytes, before.bytes);
    }
    EXPECT_LT(progressiveGrey.size(), 400u);

    // Refused before decompression: no buffer for the declared picture is ever filled
    // (3000 x 3000 would take 18 MB of coefficients).
    const std::string text = ToBase64(WithDeclaredSize(progressiveGrey, 3000, 3000));
    const long peak = PeakResidentKiB(true);
    ASSERT_GT(peak, 0);
    CaptchaPicture picture;
    EXPECT_FALSE(DecodeCaptchaPicture(text, picture));
    EXPECT_LT(PeakResidentKiB(false) - peak, 4096);
}

TEST(CaptchaPicture, ProgressivePicturesDecodeUpToTheLimit) {
    for (const auto& [width, height] : {std::pair{120, 40}, std::pair{136, 49}}) {
        const std::string jpeg = EncodeJpeg(width, height, 3, Pattern(width, height, 3), true);
        CaptchaPicture picture;
        ASSERT_TRUE(DecodeCaptchaPicture(ToBase64(jpeg), picture)) << width;
        ExpectBitmapOf(picture, DecodeWithLibjpeg(jpeg), width, height, 3);
    }
}

TEST(CaptchaPicture, DataRightAtTheLimitsIsAccepted) {
    // 136 x 49 colour: rows of 408 bytes, 19,992 bytes of pixels.
    const std::string jpeg = EncodeJpeg(136, 49, 3, Pattern(136, 49, 3));
    std::string padded = jpeg;
    padded.resize(kCaptchaJpegLimit, '\0');  // bytes after the end marker are ignored
    CaptchaPicture picture;
    ASSERT_TRUE(DecodeCaptchaPicture(ToBase64(padded), picture));
    ExpectBitmapOf(picture, DecodeWithLibjpeg(jpeg), 136, 49, 3);
}

}  // namespace
}  // namespace zotp
