#include "crypto/Encoding.h"

#include <algorithm>

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "clock/Clock.h"

namespace zotp {
namespace {

void AppendUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Strict decoder's digit value: 0-9, then a-z and A-Z as 10 to 35; -1 for anything else.
int StrictDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return -1;
}

// Lenient decoder's digit value: A-F count as a-f, a-f give 10 to 15, any other
// character its code minus 48 (signed, as the original narrow char is).
int LenientDigitValue(char c) {
    int v = static_cast<signed char>(c);
    if (v >= 'A' && v <= 'F') {
        v += 'a' - 'A';
    }
    if (v >= 'a' && v <= 'f') {
        return v - 'a' + 10;
    }
    return v - '0';
}

int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) {
            iconv_close(m_cd);
        }
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Opening a converter finds and sets up the code page's tables, which costs far more than
// converting a text; each thread keeps one and resets its state before every use.
iconv_t GbkToUtf16Converter() {
    thread_local const IconvHandle converter(
        std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE", "CP936");
    if (!converter.valid()) {
        return converter.get();
    }
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
    return converter.get();
}

}  // namespace

std::string WideToUtf8(const std::u16string& wide) {
    std::string out;
    for (std::size_t i = 0; i < wide.size() && wide[i] != 0; ++i) {
        const char16_t c = wide[i];
        if (IsHighSurrogate(c)) {
            if (i + 1 >= wide.size() || !IsLowSurrogate(wide[i + 1])) {
                return std::string();
            }
            const std::uint32_t cp = 0x10000 + ((static_cast<std::uint32_t>(c) - 0xD800) << 10) +
                                     (static_cast<std::uint32_t>(wide[i + 1]) - 0xDC00);
            AppendUtf8(cp, out);
            ++i;
        } else if (IsLowSurrogate(c)) {
            return std::string();
        } else {
            AppendUtf8(c, out);
        }
    }
    return out;
}

bool IsUtf8Text(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        std::uint32_t cp = lead;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
        } else if (lead >= 0x80) {
            return false;  // a continuation byte, or a lead that only starts overlong forms
        }
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

std::u16string GbkToWide(const std::string& gbk) {
    const std::size_t length = std::strlen(gbk.c_str());
    if (length == 0) {
        return std::u16string();
    }
    // Code page 936 keeps the ASCII bytes as they are. Most texts (codes, login names, the
    // version) are plain ASCII and need no converter, whose tables are loaded on first use.
    const auto* bytes = reinterpret_cast<const unsigned char*>(gbk.data());
    if (std::all_of(bytes, bytes + length, [](unsigned char c) { return c < 0x80; })) {
        return std::u16string(bytes, bytes + length);
    }
    const iconv_t cd = GbkToUtf16Converter();
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::u16string();
    }
    // Each input byte gives at most one UTF-16 unit, a replacement included. The units
    // are written straight into the result, in host order.
    std::u16string wide(length + 2, u'\0');
    // iconv never writes through its input pointer; the type is historical.
    char* inPtr = const_cast<char*>(gbk.data());
    std::size_t inLeft = length;
    char* outPtr = reinterpret_cast<char*>(wide.data());
    std::size_t outLeft = wide.size() * sizeof(char16_t);
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
            break;
        }
        if ((errno != EILSEQ && errno != EINVAL) || outLeft < sizeof(char16_t)) {
            return std::u16string();
        }
        // A byte that starts no character (or a lead byte cut short) becomes U+FFFD and
        // the conversion goes on after it, as the system's converter does.
        const char16_t replacement = u'\uFFFD';
        std::memcpy(outPtr, &replacement, sizeof(replacement));
        outPtr += sizeof(replacement);
        outLeft -= sizeof(replacement);
        ++inPtr;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    wide.resize(wide.size() - outLeft / sizeof(char16_t));
    return wide;
}

int HexToBytes(const char* text, unsigned char* out, std::size_t capacity) {
    if (text == nullptr || out == nullptr) {
        return -1;
    }
    const std::size_t length = std::strlen(text);
    if (length % 2 != 0) {
        return -2;
    }
    const std::size_t count = length / 2;
    if (capacity < count + 1) {
        return -4;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int high = StrictDigitValue(text[2 * i]);
        const int low = StrictDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            out[i] = 0;
            return -3;
        }
        out[i] = static_cast<unsigned char>((high * 16 + low) & 0xFF);
    }
    out[count] = 0;
    return 0;
}

bool HexPairsToBytes(const std::string& text, unsigned char* out, std::size_t capacity) {
    const std::size_t count = std::strlen(text.c_str()) / 2;
    if (out == nullptr || capacity < count + 1) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int high = LenientDigitValue(text[2 * i]);
        const int low = LenientDigitValue(text[2 * i + 1]);
        out[i] = static_cast<unsigned char>((high * 16 + low) & 0xFF);
    }
    out[count] = 0;
    return true;
}

bool Base64Decode(const std::string& text, unsigned char* out, std::size_t& capacity) {
    // Every "=" seen lowers the bytes of each later group, for the whole call.
    int bytesPerGroup = 3;
    std::uint32_t accumulator = 0;
    int values = 0;
    std::size_t written = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        int value = 0;
        if (c == '=') {
            --bytesPerGroup;
        } else {
            value = Base64Value(c);
            if (value < 0) {
                continue;
            }
        }
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        if (++values < 4) {
            continue;
        }
        // The top byte is always written, so a group never takes less than one byte.
        const std::size_t groupBytes =
            1 + (bytesPerGroup > 1 ? 1 : 0) + (bytesPerGroup > 2 ? 1 : 0);
        if (out == nullptr || written + groupBytes > capacity) {
            return false;
        }
        out[written++] = static_cast<unsigned char>(accumulator >> 16);
        if (bytesPerGroup > 1) {
            out[written++] = static_cast<unsigned char>(accumulator >> 8);
        }
        if (bytesPerGroup > 2) {
            out[written++] = static_cast<unsigned char>(accumulator);
        }
        accumulator = 0;
        values = 0;
    }
    capacity = written;
    return true;
}

std::string PadLeftZeros(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.insert(0, width - text.size(), '0');
    }
    return text;
}

std::u16string NowMillisText() {
    const long long millis = static_cast<long long>(GetClock().UtcSeconds()) * 1000;
    const std::string digits = std::to_string(millis);
    return std::u16string(digits.begin(), digits.end());
}

}  // namespace zotp
