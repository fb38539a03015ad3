// The companion's code output in-process: the --watch loop under a test clock whose waits
// move the clock instead of passing time, and the JSON it writes, read back with jsoncpp.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CodeWatch.h"
#include "cli/Commands.h"
#include "cli/JsonOutput.h"
#include "cli/TerminalText.h"
#include "storage/CurrentCredential.h"
#include "support/TestSupport.h"

namespace zotp::cli {
namespace {

const char kKeyHex[] = "3132333435363738393031323334353A";
// 1700000040 is 28333334 times 60, so an offset added to it reads directly as seconds into the
// minute: kMinute + 37 leaves 23.
constexpr std::int64_t kMinute = 1700000040;  // the start of a minute

Json::Value ParseJson(const std::string& text) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    // EXPECT_TRUE, because ASSERT_TRUE needs a function that returns nothing. After a failed parse
    // the caller still gets a value, so tests check its shape before they read from it.
    EXPECT_TRUE(Json::parseFromStream(builder, in, &root, &errors)) << errors << text;
    return root;
}

// A clock that the loop's waits move: each wait lands where `landings` says (an offset from
// the second it was asked to wait for), and the wait after the last landing is interrupted.
class WatchRun {
public:
    WatchRun(std::int64_t start, std::vector<std::int64_t> landings)
        : m_now(start), m_landings(std::move(landings)) {}

    // The hooks capture this, so lines and waits can be read once WatchCodes returns. The clock
    // and m_next are not reset, so a test makes a new WatchRun for each run.
    int Run(bool json) {
        WatchHooks hooks;
        hooks.now = [this] { return m_now; };
        hooks.sleepUntil = [this](std::int64_t until) {
            // Recorded before the interruption is decided, so an interrupted run has one wait more
            // than it has landings: {0, 2} gives three waits.
            waits.push_back(until);
            if (m_next == m_landings.size()) {
                return false;
            }
            m_now = until + m_landings[m_next++];
            return true;
        };
        hooks.print = [this](const std::string& line) {
            // Kept even when printable is false, so a failed print still counts as a line that was
            // tried.
            lines.push_back(line);
            return printable;
        };
        return WatchCodes(hooks, json);
    }

    std::vector<std::string> lines;
    std::vector<std::int64_t> waits;
    bool printable = true;

private:
    std::int64_t m_now;
    std::vector<std::int64_t> m_landings;
    std::size_t m_next = 0;
};

class CodeWatchTest : public ::testing::Test {
protected:
    // Neither WatchCodes nor CodeLineAt is passed a key; both depend on this shared credential,
    // which TearDown clears for the tests that follow.
    void SetUp() override { CurrentCredential.keyHex = kKeyHex; }
    void TearDown() override { CurrentCredential.Clear(); }
};

TEST_F(CodeWatchTest, PrintsEachCodeOnceWithItsSecondsLeftUntilInterrupted) {
    // Starts 37 s into a minute; the waits land on time, 2 s late, then the interruption.
    WatchRun run(kMinute + 37, {0, 2});
    EXPECT_EQ(run.Run(false), kExitOk);
    // Each target is the start of the next minute by the clock as it stands: the late landing at
    // 122 leads to 180, not 182.
    EXPECT_EQ(run.waits, (std::vector<std::int64_t>{kMinute + 60, kMinute + 120, kMinute + 180}));
    ASSERT_EQ(run.lines.size(), 3u);
    const std::int64_t at[] = {kMinute + 37, kMinute + 60, kMinute + 122};
    // 60 - 37 = 23; the start of a minute has the full 60; 122 is 2 s into its minute, which
    // leaves 58.
    const char* left[] = {" 23", " 60", " 58"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(run.lines[i], CodeLineAt(at[i]).code + left[i]);
        // An outside answer for the same key and second. Where oathtool gives none, the line is
        // still compared with CodeLineAt.
        const std::string oathtool = test::OathtoolCode(kKeyHex, at[i]).value_or("");
        if (!oathtool.empty()) {
            EXPECT_EQ(run.lines[i].substr(0, 6), oathtool);
        }
    }
    EXPECT_NE(run.lines[0].substr(0, 6), run.lines[1].substr(0, 6));
}

TEST_F(CodeWatchTest, AClockThatJumpsPrintsOnlyAtAChangeOfMinute) {
    // Woken early (the clock went back within the minute), then past two minutes, then
    // back to an earlier minute: three lines, each when the minute changed.
    WatchRun run(kMinute + 10, {-5, 0, 125, -300});
    // From 10 the loop waits for 60 and lands at 55, the same minute, so nothing is printed. It
    // waits for 60 again and lands there, then waits for 120 and lands at 245, then waits for 300
    // and lands at 0. The next wait is interrupted.
    EXPECT_EQ(run.Run(false), kExitOk);
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0], CodeLineAt(kMinute + 10).code + " 50");
    EXPECT_EQ(run.lines[1], CodeLineAt(kMinute + 60).code + " 60");
    // 245 is 5 s into the minute that starts at 240. The minutes at 120 and 180 were slept through
    // and get no line.
    EXPECT_EQ(run.lines[2], CodeLineAt(kMinute + 245).code + " 55");
    EXPECT_EQ(run.lines[3], CodeLineAt(kMinute + 0).code + " 60");
}

TEST_F(CodeWatchTest, JsonLinesHaveStableKeys) {
    WatchRun run(kMinute + 59, {0});
    EXPECT_EQ(run.Run(true), kExitOk);
    ASSERT_EQ(run.lines.size(), 2u);
    const int left[] = {1, 60};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(run.lines[i].find('\n'), std::string::npos);
        const Json::Value root = ParseJson(run.lines[i]);
        ASSERT_TRUE(root.isObject()) << run.lines[i];
        // jsoncpp returns the names sorted, so this checks the exact set of keys and not the order
        // they were written in. An added key fails here too.
        EXPECT_EQ(root.getMemberNames(), (std::vector<std::string>{"code", "secondsLeft"}));
        ASSERT_TRUE(root["code"].isString());
        EXPECT_EQ(root["code"].asString(), CodeLineAt(kMinute + 59 + static_cast<int>(i)).code);
        // The code is a string of six characters because a JSON number would lose its leading
        // zeros.
        EXPECT_EQ(root["code"].asString().size(), 6u);
        ASSERT_TRUE(root["secondsLeft"].isInt());
        EXPECT_EQ(root["secondsLeft"].asInt(), left[i]);
    }
}

TEST_F(CodeWatchTest, OutputThatFailsEndsTheWatchAsAFailure) {
    // The two landings would let the loop go on, so one line and no wait show that the failed
    // print itself ended it.
    WatchRun gone(kMinute, {0, 0});
    gone.printable = false;
    EXPECT_EQ(gone.Run(false), kExitFailure);
    EXPECT_EQ(gone.lines.size(), 1u);
    EXPECT_TRUE(gone.waits.empty());
}

TEST(JsonOutputTest, StringsReadBackAsWritten) {
    // The case with a NUL inside gives its length, 12, because a string built from a plain literal
    // would stop at the NUL.
    const std::string cases[] = {
        "",
        "2.9.1",
        "quote \" backslash \\ slash /",
        std::string("controls \x01\x1f\t\r\n end"),
        std::string("nul \0 inside", 12),
        "\xe6\x97\xa0\xe6\xb3\x95\xe8\xbf\x9e\xe6\x8e\xa5",  // Chinese, three-byte sequences
        "\xf0\x9f\x94\x91 four bytes",
        "\x7f delete",
        "\xc2\x9b c1 csi \xc2\x85 nel \xc2\xa0 nbsp",
    };
    for (const std::string& text : cases) {
        const std::string json = "[" + JsonString(text) + "]";
        const Json::Value root = ParseJson(json);
        ASSERT_TRUE(root.isArray()) << json;
        EXPECT_EQ(root[0].asString(), text) << json;
        // Nothing a terminal acts on is written as it is.
        for (const char* control : {"\x01", "\x1f", "\t", "\x7f", "\xc2\x9b", "\xc2\x85"}) {
            // JSON itself demands escapes just below U+0020; DEL and the C1 controls, here as
            // their two UTF-8 bytes, must be escaped as well. The no-break space is not in this
            // list and may be written as it is.
            EXPECT_EQ(json.find(control), std::string::npos) << json;
        }
    }
}

TEST(JsonOutputTest, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    const std::string replacement = "\xef\xbf\xbd";
    // Each byte that is not part of a valid sequence gives one replacement character, so the
    // cut-off pair gives two and not one. The first literal is split because "\xffb" would read
    // the b as a third hex digit.
    const struct {
        std::string text;
        std::string read;
    } cases[] = {
        {"a\xff"
         "b",
         "a" + replacement + "b"},
        {"\xc0\xaf", replacement + replacement},                    // overlong "/"
        {"\xed\xa0\x80", replacement + replacement + replacement},  // a surrogate
        {"\xe6\x97", replacement + replacement},                    // cut short
        {"\xf4\x90\x80\x80", replacement + replacement + replacement + replacement},  // > U+10FFFF
    };
    for (const auto& c : cases) {
        const std::string json = JsonString(c.text);
        const Json::Value root = ParseJson("[" + json + "]");
        EXPECT_EQ(root[0].asString(), c.read) << json;
    }
}

TEST(TerminalTextTest, ControlsAreShownEscapedAndTextIsKept) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"2.9.1", "2.9.1"},
        {"", ""},
        {"\x1b]0;owned\x07\x1b[2J", R"(\x1b]0;owned\x07\x1b[2J)"},
        {"line\r\nnext\ttab", R"(line\r\nnext\ttab)"},
        {std::string("nul \0 del \x7f", 11), R"(nul \x00 del \x7f)"},
        {"c1 \xc2\x9b"
         "31m \xc2\x80 \xc2\x9f",
         R"(c1 \u009b31m \u0080 \u009f)"},
        {"nbsp \xc2\xa0 is text", "nbsp \xc2\xa0 is text"},
        {"\xe6\x97\xa0\xe6\xb3\x95 \xf0\x9f\x94\x91", "\xe6\x97\xa0\xe6\xb3\x95 \xf0\x9f\x94\x91"},
        {"back\\slash \\x1b", R"(back\\slash \\x1b)"},
        {"bad \xff\xfe end", R"(bad \xff\xfe end)"},
        {"\xc0\xaf overlong", R"(\xc0\xaf overlong)"},
        {"cut \xe6\x97", R"(cut \xe6\x97)"},
        {"\xc2", R"(\xc2)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeForTerminal(c.text), c.shown) << c.shown;
    }
}

}  // namespace
}  // namespace zotp::cli
