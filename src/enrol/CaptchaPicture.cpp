#include "enrol/CaptchaPicture.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "crypto/Encoding.h"

namespace zotp {
namespace {

// An almost white 120 x 40 picture with an empty grey frame (baseline JPEG, colour).
// clang-format off
const char kPlaceholder[] =
    "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAMCAgMCAgMDAwMEAwMEBQgFBQQEBQoHBwYIDAoMDAsK"
    "CwsNDhIQDQ4RDgsLEBYQERMUFRUVDA8XGBYUGBIUFRT/2wBDAQMEBAUEBQkFBQkUDQsNFBQUFBQU"
    "FBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBT/wAARCAAoAHgDASIA"
    "AhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAAAgEDAwIEAwUFBAQA"
    "AAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3"
    "ODk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWm"
    "p6ipqrKztLW2t7i5usLDxMXGx8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEA"
    "AwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtREAAgECBAQDBAcFBAQAAQJ3AAECAxEEBSEx"
    "BhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5OkNERUZHSElK"
    "U1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3"
    "uLm6wsPExcbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwD9KtC0"
    "LTZtE0+STT7R3a3jZmaBSSSoyScVe/4R7Sv+gZZ/+A6f4UeHv+QBpn/XrF/6AK0KdxGf/wAI9pX/"
    "AEDLP/wHT/Cj/hHtK/6Bln/4Dp/hWhRRcZn/APCPaV/0DLP/AMB0/wAKP+Ee0r/oGWf/AIDp/hWh"
    "RRcDP/4R7Sv+gZZ/+A6f4Uf8I9pX/QMs/wDwHT/CtCii4Gf/AMI9pX/QMs//AAHT/Cj/AIR7Sv8A"
    "oGWf/gOn+FaFFFwM/wD4R7Sv+gZZ/wDgOn+FH/CPaV/0DLP/AMB0/wAK0KKLgZ//AAj2lf8AQMs/"
    "/AdP8KP+Ee0r/oGWf/gOn+FaFFFwMHXdC02HRNRkj0+0R1t5GVlgUEEKcEHFFXvEP/IA1P8A69Zf"
    "/QDRWkSJB4e/5AGmf9esX/oArQrP8Pf8gDTP+vWL/wBAFaFZFhRRRQAUUUUAFFFFABRRRQAUUUUA"
    "FFFFAGf4h/5AGp/9esv/AKAaKPEP/IA1P/r1l/8AQDRWsNiJFHQtd02HRNPjk1C0R1t41ZWnUEEK"
    "MgjNXv8AhIdK/wCgnZ/+BCf40UVNh3D/AISHSv8AoJ2f/gQn+NH/AAkOlf8AQTs//AhP8aKKLBcP"
    "+Eh0r/oJ2f8A4EJ/jR/wkOlf9BOz/wDAhP8AGiiiwXD/AISHSv8AoJ2f/gQn+NH/AAkOlf8AQTs/"
    "/AhP8aKKLBcP+Eh0r/oJ2f8A4EJ/jR/wkOlf9BOz/wDAhP8AGiiiwXD/AISHSv8AoJ2f/gQn+NH/"
    "AAkOlf8AQTs//AhP8aKKLBcP+Eh0r/oJ2f8A4EJ/jR/wkOlf9BOz/wDAhP8AGiiiwXKOu67ps2ia"
    "jHHqFo7tbyKqrOpJJU4AGaKKKuJLP//Z";
// clang-format on

// The decoder's memory: far beyond what a picture within the limits needs, far below
// what a damaged or hostile picture could ask for.
constexpr long kDecoderMemoryLimit = 8L * 1024 * 1024;

// libjpeg's own handler ends the process on an error; ours jumps back instead. Warnings
// (data that ends early, stray bytes before a marker, a missing end marker, an unknown
// JFIF version) leave a picture libjpeg completes, as every viewer shows it: only errors
// fail.
struct ErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorTrap*>(info->err)->back, 1);
}

void IgnoreMessage(j_common_ptr, int) {}

void SilentOutput(j_common_ptr) {}

void PutLe16(std::vector<unsigned char>& out, std::size_t at, unsigned value) {
    out[at] = static_cast<unsigned char>(value);
    out[at + 1] = static_cast<unsigned char>(value >> 8);
}

void PutLe32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// File header (14 bytes), information header (40 bytes) and, for grey pictures, the
// 256-entry grey colour table; rows follow at the returned offset.
std::size_t WriteHeaders(std::vector<unsigned char>& out, int width, int height, int components,
                         std::size_t rowBytes) {
    const std::size_t table = components == 1 ? 256 * 4 : 0;
    const std::size_t offset = 14 + 40 + table;
    const std::size_t imageSize = rowBytes * static_cast<std::size_t>(height);
    out.assign(offset + imageSize, 0);
    out[0] = 'B';
    out[1] = 'M';
    PutLe32(out, 2, static_cast<std::uint32_t>(out.size()));
    PutLe32(out, 10, static_cast<std::uint32_t>(offset));
    PutLe32(out, 14, 40);
    PutLe32(out, 18, static_cast<std::uint32_t>(width));
    PutLe32(out, 22, static_cast<std::uint32_t>(height));
    PutLe16(out, 26, 1);
    PutLe16(out, 28, static_cast<unsigned>(8 * components));
    PutLe32(out, 34, static_cast<std::uint32_t>(imageSize));
    for (std::size_t i = 0; i < table / 4; ++i) {
        const auto grey = static_cast<unsigned char>(i);
        out[54 + 4 * i] = grey;
        out[54 + 4 * i + 1] = grey;
        out[54 + 4 * i + 2] = grey;
    }
    return offset;
}

// Stores one decoded scan line as bitmap row y (rows bottom-up, colour as BGR).
void StoreRow(std::vector<unsigned char>& out, std::size_t rowStart, const JSAMPLE* line, int width,
              int components) {
    for (int x = 0; x < width; ++x) {
        const JSAMPLE* pixel = line + static_cast<std::size_t>(x) * components;
        unsigned char* target = out.data() + rowStart + static_cast<std::size_t>(x) * components;
        for (int c = 0; c < components; ++c) {
            target[c] = pixel[components - 1 - c];
        }
    }
}

struct DecodedJpeg {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<unsigned char> bitmap;
    std::vector<JSAMPLE> line;
};

// Decompresses JPEG data into bitmap file bytes; false on damage or beyond the limit.
// All C++ objects live in the caller's frame, so the error jump skips no destructor;
// kept out of line so that stays true.
[[gnu::noinline]] bool RunDecoder(const unsigned char* data, std::size_t size, DecodedJpeg& out) {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = JumpBack;
    trap.manager.emit_message = IgnoreMessage;
    trap.manager.output_message = SilentOutput;
    jpeg_create_decompress(&info);
    if (setjmp(trap.back) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.mem->max_memory_to_use = kDecoderMemoryLimit;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    // The size the header declares is checked before anything is decompressed: a
    // progressive picture is decoded whole inside jpeg_start_decompress.
    jpeg_calc_output_dimensions(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.components = info.output_components;
    const std::size_t rowBytes = (static_cast<std::size_t>(out.width) * out.components + 3) / 4 * 4;
    if ((out.components != 1 && out.components != 3) || out.width <= 0 || out.height <= 0 ||
        rowBytes * static_cast<std::size_t>(out.height) > kCaptchaPixelLimit) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    if (static_cast<int>(info.output_width) != out.width ||
        static_cast<int>(info.output_height) != out.height ||
        info.output_components != out.components) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const std::size_t offset =
        WriteHeaders(out.bitmap, out.width, out.height, out.components, rowBytes);
    out.line.resize(static_cast<std::size_t>(out.width) * out.components);
    while (info.output_scanline < info.output_height) {
        const auto stored = static_cast<std::size_t>(out.height) - 1 - info.output_scanline;
        JSAMPROW row = out.line.data();
        jpeg_read_scanlines(&info, &row, 1);
        StoreRow(out.bitmap, offset + stored * rowBytes, out.line.data(), out.width,
                 out.components);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

bool DecodeCaptchaPicture(const std::string& base64Jpeg, CaptchaPicture& picture) {
    std::vector<unsigned char> jpeg(kCaptchaJpegLimit);
    std::size_t size = jpeg.size();
    if (!Base64Decode(base64Jpeg, jpeg.data(), size) || size == 0) {
        return false;
    }
    DecodedJpeg decoded;
    if (!RunDecoder(jpeg.data(), size, decoded)) {
        return false;
    }
    picture.width = decoded.width;
    picture.height = decoded.height;
    picture.components = decoded.components;
    picture.bytes = std::move(decoded.bitmap);
    return true;
}

const std::string& PlaceholderCaptchaText() {
    static const std::string text(kPlaceholder);
    return text;
}

bool ShowPlaceholderCaptcha(CaptchaPicture& picture) {
    return DecodeCaptchaPicture(PlaceholderCaptchaText(), picture);
}

}  // namespace zotp
