// The text conversions and the hex and Base64 decoders, checked against glibc's iconv and
// OpenSSL's hex and Base64 codecs, with output buffers exactly as large as each decoder is
// told (so AddressSanitizer sees any write past them).
#include <fuzzer/FuzzedDataProvider.h>
#include <iconv.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "crypto/Encoding.h"
#include "crypto/HexText.h"

namespace {

// glibc's own conversion of the whole input, or nothing when it refuses any of it.
std::optional<std::string> Iconv(const char* to, const char* from, const std::string& in) {
    // A converter that cannot be opened is a fault of the test machine, not a refusal of the
    // input, so it stops the run instead of returning nothing.
    const iconv_t cd = iconv_open(to, from);
    FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1));
    // None of the conversions used here makes more than four bytes from one, so the buffer cannot
    // run out, and an error from iconv means that the input itself was refused.
    std::string out(in.size() * 4 + 8, '\0');
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // iconv returns -1 for an invalid or cut-off sequence; leftover input also counts as a
    // refusal.
    if (rc == static_cast<std::size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    // outLeft counts the unused tail: "A" to UTF-16LE starts with 12 bytes, leaves 10 and keeps 2.
    out.resize(out.size() - outLeft);
    return out;
}

// Writes the low byte first whatever the host's byte order, to match iconv's "UTF-16LE", which
// adds no byte order mark. U+4E2D becomes 2D 4E.
std::string Utf16Bytes(const std::u16string& wide) {
    std::string bytes;
    for (char16_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

void FuzzGbk(const std::string& text) {
    const std::u16string wide = zotp::GbkToWide(text);
    // The expected result covers the text up to its first zero byte only: "ab\0cd" is held to the
    // conversion of "ab", and a leading zero byte must give nothing.
    const std::string head(text.c_str());
    if (head.empty()) {
        FUZZ_CHECK(wide.empty());
        return;
    }
    // Whatever comes out is well-formed UTF-16 that glibc reads back as the same text.
    const std::string utf8 = zotp::WideToUtf8(wide);
    // GbkToWide may give nothing for a text that is not empty; WideToUtf8 must then give nothing
    // as well.
    FUZZ_CHECK(wide.empty() == utf8.empty());
    if (!wide.empty()) {
        // An empty optional never equals a string, so the check also fails when glibc refuses the
        // UTF-8.
        FUZZ_CHECK(Iconv("UTF-16LE", "UTF-8", utf8) == Utf16Bytes(wide));
    }
    // Text glibc converts whole is converted the same.
    if (const std::optional<std::string> reference = Iconv("UTF-16LE", "CP936", head)) {
        FUZZ_CHECK(Utf16Bytes(wide) == *reference);
    }
}

// Takes the bytes in pairs as UTF-16 units, so lone surrogates occur, and an odd last byte is
// dropped. Where glibc refuses the text before the first zero unit, WideToUtf8 must return an
// empty string, not a partial or patched one.
void FuzzWide(const std::string& bytes) {
    std::u16string wide(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        // Without the unsigned casts a low byte such as 0x80 could be sign-extended and set the
        // whole high byte. The bytes 2D 4E give 0x4E2D.
        wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    const std::string utf8 = zotp::WideToUtf8(wide);
    const std::u16string head(wide.c_str());
    const std::optional<std::string> reference = Iconv("UTF-8", "UTF-16LE", Utf16Bytes(head));
    if (head.empty() || !reference) {
        FUZZ_CHECK(utf8.empty());
    } else {
        FUZZ_CHECK(utf8 == *reference);
    }
}

// True for an empty text, so FuzzHex expects an empty input to decode with result 0 when there is
// room for one byte.
bool IsHexDigits(const std::string& text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// OpenSSL's decoding of plain hex digits.
std::string OpenSslHex(const std::string& text) {
    if (text.empty()) {
        return std::string();
    }
    long length = 0;
    // Callers must pass an even number of hex digits, or the null check below stops the run.
    // OpenSSL also accepts colons between pairs, which is why callers test with IsHexDigits first.
    // The buffer belongs to OpenSSL, so it is copied and then released with OPENSSL_free.
    unsigned char* decoded = OPENSSL_hexstr2buf(text.c_str(), &length);
    FUZZ_CHECK(decoded != nullptr);
    std::string out(reinterpret_cast<char*>(decoded), static_cast<std::size_t>(length));
    OPENSSL_free(decoded);
    return out;
}

// The order of the branches fixes which error wins: odd length, then capacity, then digits. "ABC"
// with capacity 0 must give -2, not -4, and "ZZ" with capacity 1 must give -4, not -3.
void FuzzHex(FuzzedDataProvider& input) {
    const std::size_t capacity = input.ConsumeIntegralInRange<std::size_t>(0, 80);
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::string head(text.c_str());
    auto out = std::make_unique<unsigned char[]>(capacity);  // exactly capacity bytes
    const int strict = zotp::HexToBytes(head.c_str(), out.get(), capacity);
    if (head.size() % 2 != 0) {
        FUZZ_CHECK(strict == -2);
    } else if (capacity < head.size() / 2 + 1) {
        // One byte beyond the decoded pairs is required: "4A4B" decodes to two bytes but needs a
        // capacity of 3.
        FUZZ_CHECK(strict == -4);
    } else if (IsHexDigits(head)) {
        FUZZ_CHECK(strict == 0);
        FUZZ_CHECK(std::memcmp(out.get(), OpenSslHex(head).data(), head.size() / 2) == 0);
        FUZZ_CHECK(out[head.size() / 2] == 0);
        // Rendering the bytes again gives the digits back, in upper case.
        std::string upper = head;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'f') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        FUZZ_CHECK(zotp::BytesToHexUpper(out.get(), head.size() / 2) == upper);
    } else {
        // For an even-length text with other characters and enough room, both success and -3 are
        // accepted, but no other code.
        FUZZ_CHECK(strict == 0 || strict == -3);
    }

    const bool lenient = zotp::HexPairsToBytes(text, out.get(), capacity);
    // The lenient decoder gets the whole text, yet its verdict must depend only on the part before
    // the first zero byte and on the capacity. Bad digits or an odd length do not make it fail:
    // "ABC" needs a capacity of 2.
    FUZZ_CHECK(lenient == (capacity >= head.size() / 2 + 1));
    if (lenient && IsHexDigits(head) && head.size() % 2 == 0) {
        FUZZ_CHECK(std::memcmp(out.get(), OpenSslHex(head).data(), head.size() / 2) == 0);
    }
}

void FuzzBase64(FuzzedDataProvider& input) {
    const bool canonical = input.ConsumeBool();
    const std::size_t capacity = input.ConsumeIntegralInRange<std::size_t>(0, 4096);
    if (canonical) {
        // Bytes encoded by OpenSSL decode to themselves, and need exactly their size.
        const std::string raw = input.ConsumeRemainingBytesAsString();
        // Each group of up to three bytes becomes four characters, and EVP_EncodeBlock adds a zero
        // byte: 4 raw bytes need 8 + 1. The returned length leaves out that zero, so the resize
        // below drops it.
        std::string text(4 * ((raw.size() + 2) / 3) + 1, '\0');
        const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                           reinterpret_cast<const unsigned char*>(raw.data()),
                                           static_cast<int>(raw.size()));
        text.resize(static_cast<std::size_t>(length));
        auto out = std::make_unique<unsigned char[]>(raw.size() + 1);
        // Goes in as the room available and comes back as the number of bytes decoded.
        std::size_t size = raw.size();
        FUZZ_CHECK(zotp::Base64Decode(text, out.get(), size));
        FUZZ_CHECK(size == raw.size() && std::memcmp(out.get(), raw.data(), size) == 0);
        // An empty input has no smaller capacity to try; its size minus one would wrap around to a
        // huge value.
        if (!raw.empty()) {
            std::size_t smaller = raw.size() - 1;
            FUZZ_CHECK(!zotp::Base64Decode(text, out.get(), smaller));
        }
        return;
    }
    const std::string text = input.ConsumeRemainingBytesAsString();
    auto out = std::make_unique<unsigned char[]>(capacity);
    std::size_t size = capacity;
    // Arbitrary text may be refused; if it is taken, the reported size must stay within the room
    // given.
    if (zotp::Base64Decode(text, out.get(), size)) {
        FUZZ_CHECK(size <= capacity);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The provider takes numbers from the end of the data, so the front stays readable as text in
    // the corpus. An empty input gives 0 and runs FuzzGbk on an empty text.
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            FuzzGbk(input.ConsumeRemainingBytesAsString());
            break;
        case 1:
            FuzzWide(input.ConsumeRemainingBytesAsString());
            break;
        case 2:
            FuzzHex(input);
            break;
        default:
            FuzzBase64(input);
            break;
    }
    return 0;
}
