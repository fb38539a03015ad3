#include "crypto/Encoding.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <openssl/evp.h>
#include <fstream>

#include <random>
#include <string>
#include <vector>

#include "clock/Clock.h"

namespace zotp {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes Buffer(std::size_t size) {
    return Bytes(size, 0xEE);
}

// glibc's own UTF-16 to UTF-8 conversion, as an oracle for well-formed text.
std::string IconvUtf16ToUtf8(const std::u16string& wide) {
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    EXPECT_NE(reinterpret_cast<iconv_t>(-1), cd);
    std::string in;
    for (char16_t c : wide) {
        in += static_cast<char>(c & 0xFF);
        in += static_cast<char>(c >> 8);
    }
    std::string out(in.size() * 2 + 8, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    EXPECT_NE(static_cast<std::size_t>(-1), iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft));
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

TEST(WideToUtf8Test, MatchesIconvForWellFormedText) {
    const std::u16string table[] = {
        u"",
        u"plain ASCII 123",
        u"\u00E4\u00F6\u00FC \u00DF",
        u"\u4F60\u597D",
        u"\u007F\u0080\u07FF\u0800\uFFFF",
        u"emoji \U0001F600 and \U00010000 \U0010FFFF",
    };
    for (const auto& wide : table) {
        EXPECT_EQ(IconvUtf16ToUtf8(wide), WideToUtf8(wide));
    }
}

TEST(WideToUtf8Test, StopsAtFirstZeroCharacter) {
    const std::u16string wide(u"ab\0cd", 5);
    EXPECT_EQ("ab", WideToUtf8(wide));
    EXPECT_EQ("", WideToUtf8(std::u16string(u"\0x", 2)));
}

TEST(WideToUtf8Test, UnpairedSurrogatesGiveEmptyText) {
    const std::u16string table[] = {
        std::u16string(u"abc") + char16_t(0xD800),                      // high at the end
        std::u16string(u"a") + char16_t(0xDC00) + u"b",                 // lone low
        std::u16string(u"a") + char16_t(0xD83D) + u"b",                 // high then letter
        std::u16string(1, char16_t(0xDE00)) + char16_t(0xD83D),         // reversed pair
        std::u16string(1, char16_t(0xD83D)) + char16_t(0xD83D) + u"x",  // two highs
    };
    for (const auto& wide : table) {
        EXPECT_EQ("", WideToUtf8(wide));
    }
}

// Whether glibc converts the whole text from UTF-8, as an oracle of well-formedness.
bool IconvTakesUtf8(const std::string& text) {
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    EXPECT_NE(reinterpret_cast<iconv_t>(-1), cd);
    std::string in = text;
    std::string out(in.size() * 4 + 8, '\0');
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
                    inLeft == 0;
    iconv_close(cd);
    return ok;
}

TEST(IsUtf8TextTest, AgreesWithIconv) {
    const std::string table[] = {
        "",
        "plain",
        std::string("a\0b", 3),
        "\xC2\x80",
        "\xDF\xBF",
        "\xE0\xA0\x80",
        "\xEF\xBF\xBF",
        "\xF0\x90\x80\x80",
        "\xF4\x8F\xBF\xBF",
        "\xC0\x80",
        "\xC1\xBF",
        "\xE0\x9F\xBF",
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xF0\x8F\xBF\xBF",
        "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80",
        "\x80",
        "\xBF",
        "\xFE",
        "\xFF",
        "\xE4\xB8",
        "\xCF\xCD",
        "a\xC3",
    };
    for (const std::string& text : table) {
        EXPECT_EQ(IsUtf8Text(text), IconvTakesUtf8(text)) << testing::PrintToString(text);
    }
    std::mt19937 rng(8);
    const unsigned char pool[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                  0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    for (int n = 0; n < 20000; ++n) {
        std::string text(rng() % 6, '\0');
        for (char& c : text) {
            c = static_cast<char>(pool[rng() % sizeof(pool)]);
        }
        ASSERT_EQ(IsUtf8Text(text), IconvTakesUtf8(text)) << testing::PrintToString(text);
    }
}

TEST(GbkToWideTest, DecodesCodePage936) {
    EXPECT_EQ(u"\u4F60\u597D", GbkToWide("\xC4\xE3\xBA\xC3"));
    EXPECT_EQ(u"OTP \u4F60\u597D!", GbkToWide("OTP \xC4\xE3\xBA\xC3!"));
    EXPECT_EQ(u"plain", GbkToWide("plain"));
    EXPECT_EQ(u"\u20AC", GbkToWide("\x80"));  // the single byte 0x80 of code page 936
    EXPECT_EQ(u"", GbkToWide(""));
}

namespace {

bool GbkConverterLoaded() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("gconv/GBK.so") != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(GbkToWideTest, AsciiBytesDecodeAsTheSystemConverterDecodesThem) {
    std::string all;
    for (int c = 1; c < 0x80; ++c) {
        all.push_back(static_cast<char>(c));
    }
    iconv_t oracle = iconv_open("UTF-16LE", "CP936");
    ASSERT_NE(reinterpret_cast<iconv_t>(-1), oracle);
    std::u16string expected(all.size(), u'\0');
    char* in = all.data();
    std::size_t inLeft = all.size();
    char* out = reinterpret_cast<char*>(expected.data());
    std::size_t outLeft = expected.size() * sizeof(char16_t);
    ASSERT_EQ(0u, iconv(oracle, &in, &inLeft, &out, &outLeft));
    iconv_close(oracle);
    EXPECT_EQ(expected, GbkToWide(all));
}

// The code page's tables are loaded only for a text that needs them. The check runs in a fresh
// run of this program, which has loaded none, whatever the tests before it did.
int AsciiThenGbk() {
    if (GbkConverterLoaded()) {
        return 1;
    }
    if (GbkToWide("024680 user.name-1 2.0.2") != u"024680 user.name-1 2.0.2") {
        return 2;
    }
    if (GbkConverterLoaded()) {
        return 3;
    }
    if (GbkToWide("\xC4\xE3") != u"\u4F60" || !GbkConverterLoaded()) {
        return 4;  // the check must see the converter once a text needed it
    }
    return 0;
}

TEST(GbkToWideDeathTest, AsciiTextsLeaveTheConverterUnloaded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(AsciiThenGbk()), testing::ExitedWithCode(0), "");
}

TEST(GbkToWideTest, Utf8BytesDoNotComeBackAsTheSameCharacters) {
    const std::u16string wide = GbkToWide("\xE4\xBD\xA0\xE5\xA5\xBD");  // UTF-8 of U+4F60 U+597D
    EXPECT_NE(u"\u4F60\u597D", wide);
    EXPECT_EQ(3u, wide.size());  // three double-byte characters of code page 936
}

TEST(GbkToWideTest, StopsAtZeroByte) {
    EXPECT_EQ(u"\u4F60", GbkToWide(std::string("\xC4\xE3\0\xBA\xC3", 5)));
}

// What cannot be converted becomes U+FFFD and the rest of the text stays; the expected
// texts are Python's bytes.decode("gbk", "replace") of the same bytes.
TEST(GbkToWideTest, SubstitutesForBytesItCannotConvert) {
    const struct {
        const char* gbk;
        const char16_t* wide;
    } cases[] = {
        {"ab\xC4", u"ab\uFFFD"},  // lead byte without its second byte
        {"\xFF", u"\uFFFD"},      // no character starts with 0xFF
        {"\xC4 x", u"\uFFFD x"},  // a lead byte before a space
        {"A\xA1\x40"
         "B",
         u"A\uFFFD@B"},                                             // no character A1 40
        {"\xFF\xC4\xE3\xFF\xBA\xC3", u"\uFFFD\u4F60\uFFFD\u597D"},  // good ones between bad ones
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::u16string(c.wide), GbkToWide(c.gbk)) << c.gbk;
    }
}

struct StrictCase {
    const char* text;
    std::size_t capacity;
    int result;
    Bytes written;  // expected start of the buffer; the rest must keep its fill
};

TEST(HexToBytesTest, Table) {
    const StrictCase table[] = {
        {"1b05515", 8, -2, {}},
        {"001B", 3, 0, {0x00, 0x1B, 0x00}},
        {"0g", 2, 0, {0x10, 0x00}},  // "g" counts as 16
        {"0-12", 3, -3, {0x00}},
        {"AB-1", 3, -3, {0xAB, 0x00}},  // the bytes before the bad pair stay
        {"ab", 2, 0, {0xAB, 0x00}},
        {"zz", 2, 0, {0x53, 0x00}},  // 35 * 16 + 35, kept to 8 bits
        {"", 1, 0, {0x00}},
        {"001B", 2, -4, {}},  // no room for the terminator
        {"", 0, -4, {}},
        {"0000000001b05515", 9, 0, {0, 0, 0, 0, 0x01, 0xB0, 0x55, 0x15, 0}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.text);
        Bytes out = Buffer(12);
        EXPECT_EQ(c.result, HexToBytes(c.text, out.data(), c.capacity));
        Bytes expected = Buffer(12);
        std::copy(c.written.begin(), c.written.end(), expected.begin());
        EXPECT_EQ(expected, out);
    }
}

TEST(HexToBytesTest, MissingTextOrBuffer) {
    Bytes out = Buffer(4);
    EXPECT_EQ(-1, HexToBytes(nullptr, out.data(), out.size()));
    EXPECT_EQ(-1, HexToBytes("00", nullptr, 4));
    EXPECT_EQ(Buffer(4), out);
}

TEST(HexToBytesTest, RoundTripsEveryByteInBothCases) {
    std::string upper, lower;
    Bytes all(256);
    for (int i = 0; i < 256; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof(pair), "%02X", i);
        upper += pair;
        std::snprintf(pair, sizeof(pair), "%02x", i);
        lower += pair;
        all[i] = static_cast<unsigned char>(i);
    }
    for (const auto& text : {upper, lower}) {
        Bytes out(257, 0xEE);
        ASSERT_EQ(0, HexToBytes(text.c_str(), out.data(), out.size()));
        EXPECT_EQ(all, Bytes(out.begin(), out.begin() + 256));
        EXPECT_EQ(0, out[256]);
        Bytes lenient(257, 0xEE);
        ASSERT_TRUE(HexPairsToBytes(text, lenient.data(), lenient.size()));
        EXPECT_EQ(out, lenient);
    }
}

TEST(HexPairsToBytesTest, Table) {
    struct Case {
        std::string text;
        Bytes written;
    };
    const Case table[] = {
        {"aB", {0xAB, 0x00}},
        {"Ab", {0xAB, 0x00}},
        {"ABC", {0xAB, 0x00}},  // the odd last digit is ignored
        {"", {0x00}},
        {"G0", {0x70, 0x00}},  // no character is refused: 'G' - 48 = 23, 23 * 16 = 0x170
        {"-1", {0xD1, 0x00}},  // '-' - 48 = -3, -3 * 16 + 1 = -47, kept to 8 bits
        {std::string("AB\0CD", 5), {0xAB, 0x00}},  // the text ends at its first zero byte
        {"\xFF"
         "0",
         {0xF0, 0x00}},  // a byte above 0x7F counts as a negative char
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.text);
        Bytes out = Buffer(8);
        EXPECT_TRUE(HexPairsToBytes(c.text, out.data(), out.size()));
        Bytes expected = Buffer(8);
        std::copy(c.written.begin(), c.written.end(), expected.begin());
        EXPECT_EQ(expected, out);
    }
}

TEST(HexPairsToBytesTest, RefusesWhatDoesNotFit) {
    Bytes out = Buffer(4);
    EXPECT_FALSE(HexPairsToBytes("00112233", out.data(), 4));
    EXPECT_FALSE(HexPairsToBytes("00", nullptr, 4));
    EXPECT_EQ(Buffer(4), out);
    EXPECT_TRUE(HexPairsToBytes("001122", out.data(), 4));
    EXPECT_EQ((Bytes{0x00, 0x11, 0x22, 0x00}), out);
}

std::string Decode64(const std::string& text, std::size_t capacity, bool* ok = nullptr) {
    Bytes out(capacity + 8, 0xEE);
    std::size_t size = capacity;
    const bool result = Base64Decode(text, out.data(), size);
    if (ok != nullptr) {
        *ok = result;
    }
    // Nothing beyond the capacity is ever touched.
    for (std::size_t i = capacity; i < out.size(); ++i) {
        EXPECT_EQ(0xEE, out[i]) << "written past the capacity at " << i;
    }
    if (!result) {
        return "<false>";
    }
    EXPECT_LE(size, capacity);
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
}

TEST(Base64DecodeTest, Table) {
    const std::pair<std::string, std::string> table[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TW\r\nFu", "Man"},  // line breaks are skipped
        {"T W\xC3\xA4"
         "Fu",
         "Man"},            // so are spaces and bytes of 0x80 and above
        {"TWFuTQ", "Man"},  // an incomplete last group is dropped
        {"", ""},
        {"TWFuTWFu", "ManMan"},
        {"TQ==TWFu", "MM"},  // the fill count lasts for the whole call
        {"/+/+", "\xFF\xEF\xFE"},
    };
    for (const auto& [text, expected] : table) {
        EXPECT_EQ(expected, Decode64(text, 16)) << text;
    }
}

TEST(Base64DecodeTest, CapacityIsRespected) {
    bool ok = true;
    EXPECT_EQ("<false>", Decode64("TWFuTWFu", 5, &ok));
    EXPECT_EQ("ManMan", Decode64("TWFuTWFu", 6));
    EXPECT_EQ("Ma", Decode64("TWE=", 2));
    EXPECT_EQ("<false>", Decode64("TWE=", 1));
    // Four fill characters leave no byte count, yet the top byte is still written:
    // it must be counted against the capacity.
    EXPECT_EQ("<false>", Decode64("====", 0));
    EXPECT_EQ(std::string(1, '\0'), Decode64("====", 1));
    EXPECT_EQ("<false>", Decode64("TQ==TQ==TQ==", 2));
}

TEST(Base64DecodeTest, MatchesOpenSslEncoding) {
    std::mt19937 rng(4648);
    for (std::size_t length = 0; length <= 200; ++length) {
        Bytes data(length);
        for (auto& b : data) {
            b = static_cast<unsigned char>(rng());
        }
        std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), data.data(),
                                      static_cast<int>(length));
        encoded.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(std::string(data.begin(), data.end()), Decode64(encoded, length)) << length;
    }
}

TEST(PadLeftZerosTest, Table) {
    struct Case {
        std::string text;
        std::size_t width;
        std::string expected;
    };
    const Case table[] = {
        {"123", 6, "000123"},    {"1234567", 6, "1234567"},
        {"123456", 6, "123456"}, {"", 3, "000"},
        {"7", 0, "7"},           {"1b05515", 16, "0000000001b05515"},
    };
    for (const auto& c : table) {
        EXPECT_EQ(c.expected, PadLeftZeros(c.text, c.width)) << c.text;
    }
}

class ClockGuard {
public:
    explicit ClockGuard(const Clock& clock) { SetClock(&clock); }
    ~ClockGuard() { SetClock(nullptr); }
};

TEST(NowMillisTextTest, WholeSecondsTimesThousand) {
    const std::pair<std::int64_t, std::u16string> table[] = {
        {1700000000, u"1700000000000"},
        {0, u"0"},
        {1, u"1000"},
        {4102444800, u"4102444800000"},  // past 2^32 seconds
    };
    for (const auto& [seconds, expected] : table) {
        FixedClock clock(seconds, 3600);
        ClockGuard guard(clock);
        EXPECT_EQ(expected, NowMillisText());
    }
}

}  // namespace
}  // namespace zotp
