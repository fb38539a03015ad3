// The strict reader of config.json against the JSON library as the oracle: what it takes
// reads exactly as the library reads it, and every document the writer makes is taken.
#include "storage/FlatJsonObject.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <map>
#include <random>
#include <string>

#include "storage/JsonText.h"
#include "storage/SettingsFile.h"

namespace zotp {
namespace {

using Members = std::map<std::string, std::string>;

// The library's reading of the text as an object of string members; false when it does
// not parse, is no object, or has a member that is not a string.
bool LibraryMembers(const std::string& text, Members& out) {
    // Members are copied one by one, so after a false result out may still hold those read before
    // the member that was not a string. Use it only when the result is true.
    out.clear();
    Json::Value root;
    if (!ParseJsonText(text, root) || !root.isObject()) {
        return false;
    }
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it->isString()) {
            return false;
        }
        out[it.name()] = it->asString();
    }
    return true;
}

// A map folds a repeated name into one entry, which is why the comparison with the library also
// checks size().
Members StrictMembers(const FlatJsonObject& object) {
    Members members;
    for (const auto& [name, value] : object.members()) {
        members[name] = value;
    }
    return members;
}

TEST(FlatJsonObject, TakesWhatTheLibraryReadsTheSameWay) {
    const std::string cases[] = {
        "{}",
        " \t\r\n{ \t\r\n} \t\r\n",
        R"({"ITCode":"zhangsan","Mac":"5F264218","OTPKey":"BE2D5005E72C8774E8FDC2195CEFE745"})"
        "\r\n",
        "{\n  \"ITCode\" : \"a\" ,\n  \"UUID\":\"U\"\n}",
        R"({"":""})",
        R"({"q":"\"\\\/\b\f\n\r\t"})",
        R"({"u":"\u0041\u00e9\u5F20\uFFFF"})",
        R"({"u":"\u0000x"})",
        R"({"pair":"\uD83D\uDE00","max":"\uDBFF\uDFFF","min":"\uD800\uDC00"})",
        R"({"\u004d\u0061\u0063":"M"})",
        "{\"raw\":\"\xE5\xBC\xA0\x7F\"}",
        "{\"notutf8\":\"\xC3\x28\xFE\"}",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        FlatJsonObject object;
        ASSERT_TRUE(object.Parse(text));
        Members library;
        ASSERT_TRUE(LibraryMembers(text, library));
        EXPECT_EQ(StrictMembers(object), library);
        EXPECT_EQ(object.size(), library.size());
    }
}

TEST(FlatJsonObject, RefusesEveryOtherShapeAndKeepsNothing) {
    const std::string cases[] = {
        "",
        "   ",
        "[]",
        R"("ITCode")",
        "null",
        "{",
        R"({"a":"b")",
        R"({"a":"b",})",
        R"({,"a":"b"})",
        R"({"a" "b"})",
        R"({"a":})",
        R"({"a":"b" "c":"d"})",
        R"({"a":1})",
        R"({"a":null})",
        R"({"a":true})",
        R"({"a":{"b":"c"}})",
        R"({"a":["b"]})",
        R"({a:"b"})",
        R"({'a':'b'})",
        R"({"a":"b"}x)",
        R"({"a":"b"}{})",
        "{\"a\":\"b\"} // note",
        "{/* note */\"a\":\"b\"}",
        "\xEF\xBB\xBF{\"a\":\"b\"}",
        R"({"a":"b","a":"c"})",
        "{\"a\":\"line\nbreak\"}",
        "{\"a\":\"tab\there\"}",
        R"({"a":"\x41"})",
        R"({"a":"\u12"})",
        R"({"a":"\u12G4"})",
        R"({"a":"\uD83D"})",
        R"({"a":"\uD83Dx"})",
        R"({"a":"\uD83D\u0041"})",
        R"({"a":"\uDE00"})",
        R"({"a":"b\)",
        R"({"a":"b)",
        "{\"a\":\"b\"}\v",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        FlatJsonObject object;
        // The object is filled first, so the checks below prove that a failed Parse also drops the
        // members of an earlier successful one.
        ASSERT_TRUE(object.Parse(R"({"kept":"x"})"));
        EXPECT_FALSE(object.Parse(text));
        EXPECT_EQ(object.size(), 0u);
        EXPECT_EQ(object.Find("kept"), nullptr);
    }
}

TEST(FlatJsonObject, FindsByTheWholeName) {
    FlatJsonObject object;
    ASSERT_TRUE(object.Parse(std::string("{\"Mac\":\"M0\",\"Mac1\":\"M1\",\"a\\u0000b\":\"z\"}")));
    ASSERT_NE(object.Find("Mac"), nullptr);
    EXPECT_EQ(*object.Find("Mac"), "M0");
    EXPECT_EQ(*object.Find("Mac1"), "M1");
    EXPECT_EQ(object.Find("Ma"), nullptr);
    EXPECT_EQ(object.Find("Mac2"), nullptr);
    // A comparison that stopped at the zero byte would wrongly find the third member here.
    EXPECT_EQ(object.Find("a"), nullptr);
    // The length 3 is needed, since a string built from the bare literal would end at the zero
    // byte.
    ASSERT_NE(object.Find(std::string("a\0b", 3)), nullptr);
    EXPECT_EQ(*object.Find(std::string("a\0b", 3)), "z");
}

// Random UTF-8 text of every kind (controls, quotes, backslashes, characters of one to
// four bytes, the last of the basic plane and of the whole range), written by the
// library's writer as config.json is: the strict reader takes it and gives it back.
std::string RandomUtf8(std::mt19937& rng) {
    // The values sit on both sides of the points where UTF-8 grows by a byte (0x7F and 0x80, 0x7FF
    // and 0x800, 0xFFFF and 0x10000) and of the surrogate gap (0xD7FF and 0xE000). 0x22 and 0x5C
    // are the quote and the backslash, which must be escaped.
    static const char32_t kEdges[] = {0x0,    0x1,    0x1F,    0x22,    0x2F,    0x5C,
                                      0x7F,   0x80,   0x7FF,   0x800,   0xD7FF,  0xE000,
                                      0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    std::string text;
    // The length runs from 0 to 11, so empty names and empty values come up too.
    const int length = static_cast<int>(rng() % 12);
    for (int i = 0; i < length; ++i) {
        char32_t c;
        switch (rng() % 4) {
            case 0:
                c = kEdges[rng() % std::size(kEdges)];
                break;
            case 1:
                c = static_cast<char32_t>(rng() % 0x80);
                break;
            case 2:
                // Stays below 0xD800 because surrogates have no valid UTF-8 form.
                c = static_cast<char32_t>(rng() % 0xD800);
                break;
            default:
                // The largest remainder, 0xFFFFF, gives exactly 0x10FFFF, the last code point.
                c = static_cast<char32_t>(0x10000 + rng() % 0x100000);
                break;
        }
        // The lead byte tells the length and holds the top bits; each following byte holds six
        // more. U+1F600 becomes F0 9F 98 80. The shifts bind tighter than & and |, so no further
        // brackets are needed.
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | c >> 6);
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += static_cast<char>(0xE0 | c >> 12);
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | c >> 18);
            text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

TEST(FlatJsonObject, TakesEveryDocumentTheWriterMakes) {
    // The fixed seed gives the same documents in each run, so a failing round can be repeated.
    std::mt19937 rng(1207);
    for (int round = 0; round < 500; ++round) {
        Json::Value document(Json::objectValue);
        Members expected;
        const int count = static_cast<int>(rng() % 8);
        for (int i = 0; i < count; ++i) {
            const std::string name = RandomUtf8(rng);
            const std::string value = RandomUtf8(rng);
            // If a name is drawn twice, the later value replaces the earlier one in both the
            // document and the map, so the two stay in step.
            document[name] = value;
            expected[name] = value;
        }
        // Confirms that the generator made well-formed text before the reader is judged on it.
        ASSERT_TRUE(IsUtf8Document(document));
        const std::string rendered = RenderCompact(document);
        SCOPED_TRACE(rendered);
        FlatJsonObject object;
        ASSERT_TRUE(object.Parse(rendered));
        EXPECT_EQ(StrictMembers(object), expected);
    }
}

}  // namespace
}  // namespace zotp
