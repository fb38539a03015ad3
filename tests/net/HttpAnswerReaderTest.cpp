// Reading an HTTP/1.1 answer as its bytes arrive, whole or one byte at a time: sized,
// chunked and close-ended bodies, interim answers, and everything that must be refused.
#include "net/HttpAnswerReader.h"

#include <gtest/gtest.h>

#include <string>

namespace zotp {
namespace {

using State = HttpAnswerReader::State;

// Runs literal HTTP answers through an HttpAnswerReader and checks the state it ends in, the
// status and the body handed to its sink. Read drives a new reader for each run, cuts the text
// into pieces of a chosen size and gathers what came out in an Outcome. The tables repeat each
// answer at several piece sizes, so the result may not depend on where the bytes were cut. The
// last test drives its readers directly, because it needs its own sinks and a header check.
struct Outcome {
    State state = State::More;
    int status = 0;
    std::string body;
};

// Feeds the bytes in pieces of `step` (0: all at once), then the close when `closes`.
Outcome Read(const std::string& raw, std::size_t step, bool closes, std::uint64_t cap = 1000) {
    Outcome out;
    // The sink writes into out by reference, so out is declared first and outlives the reader.
    // Returning true lets the reading go on.
    HttpAnswerReader reader(cap, [&out](const char* data, std::size_t size) {
        out.body.append(data, size);
        return true;
    });
    const std::size_t piece = step == 0 ? raw.size() : step;
    // Feeding stops once the reader leaves More. For 10 bytes in steps of 7 the pieces are 7 and
    // min(7, 3) = 3. With step 0 one Feed gets everything, bytes beyond the end of the answer
    // included; an empty raw gives a piece of 0, but then the loop never runs.
    for (std::size_t at = 0; at < raw.size() && reader.Current() == State::More; at += piece) {
        reader.Feed(raw.data() + at, std::min(piece, raw.size() - at));
    }
    out.state = closes ? reader.Close() : reader.Current();
    out.status = reader.Status();
    return out;
}

TEST(HttpAnswerReader, AnswersThatAreRead) {
    struct Case {
        const char* name;
        std::string raw;
        int status;
        std::string body;
    };
    // In the chunked case the sizes 4 and 9 take "wiki" and "pedia in ", while the extension and
    // the trailer stay out of the body. The 204 case declares 7 bytes and sends none; waiting for
    // them would leave the state at More.
    const Case cases[] = {
        {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
        {"bytes after the sized body are not read",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", 200, "he"},
        {"no reason phrase", "HTTP/1.0 404\r\nContent-Length: 0\r\n\r\n", 404, ""},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", 200, "abc"},
        {"header names in any case, blanks around values",
         "HTTP/1.1 200 OK\r\ncontent-length:   3  \r\n\r\nabc", 200, "abc"},
        {"repeated equal lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nz", 200, "z"},
        {"chunked with an extension and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
         "4;name=v\r\nwiki\r\n9\r\npedia in \r\n0\r\nX-Trailer: 1\r\n\r\n",
         200, "wikipedia in "},
        {"chunked wins over a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
         "2\r\nok\r\n0\r\n\r\n",
         200, "ok"},
        {"interim answers before the real one",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}",
         200, "{}"},
        {"no content", "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", 204, ""},
        {"body exactly at the cap",
         "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'), 200,
         std::string(1000, 'b')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Step 1 splits each line end and number; step 7 makes pieces that can hold the end of one
        // part and the start of the next.
        for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE(step);
            const Outcome out = Read(c.raw, step, false);
            EXPECT_EQ(out.state, State::Done);
            EXPECT_EQ(out.status, c.status);
            EXPECT_EQ(out.body, c.body);
        }
    }
}

// The same bytes give More while the connection is open and Done after the close, since without a
// length only the close marks the end.
TEST(HttpAnswerReader, BodyWithoutLengthRunsToTheClose) {
    const std::string raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"a\":1}";
    for (std::size_t step : {std::size_t{0}, std::size_t{1}}) {
        Outcome open = Read(raw, step, false);
        EXPECT_EQ(open.state, State::More);
        Outcome closed = Read(raw, step, true);
        EXPECT_EQ(closed.state, State::Done);
        EXPECT_EQ(closed.body, "{\"a\":1}");
    }
    // A sized or chunked body cut short by the close is no answer.
    EXPECT_EQ(Read("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", 0, true).state,
              State::Failed);
    EXPECT_EQ(Read("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", 0, true).state,
              State::Failed);
    EXPECT_EQ(Read("HTTP/1.1 200 OK\r\nContent-Len", 0, true).state, State::Failed);
}

TEST(HttpAnswerReader, AnswersThatAreRefused) {
    // With the status line and "X: " in front, this many bytes pass the header limit. No line end
    // follows, so the reader has to refuse while the line is still open.
    const std::string lines(HttpAnswerReader::kMaxHeaderBytes, 'h');
    std::string manyHeaders = "HTTP/1.1 200 OK\r\n";
    // Counting from 0 through the limit gives one line too many: a limit of 3 would give X-0 to
    // X-3, four lines.
    for (std::size_t i = 0; i <= HttpAnswerReader::kMaxHeaderLines; ++i) {
        manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
    }
    struct Case {
        const char* name;
        std::string raw;
    };
    // The cap is Read's default of 1000. 3e9 is 1001, and 1f4 + 1f5 is 500 + 501 = 1001, so both
    // pass it by one. The chunk that goes past it sends no data: its size line must be enough to
    // refuse.
    const Case cases[] = {
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n"},
        {"HTTP/2 status line", "HTTP/2 200\r\n\r\n"},
        {"status of two digits", "HTTP/1.1 20 OK\r\n\r\n"},
        {"status run into the reason", "HTTP/1.1 200OK\r\n\r\n"},
        {"header line without a colon", "HTTP/1.1 200 OK\r\nContent-Length 2\r\n\r\nok"},
        {"blank inside a header name", "HTTP/1.1 200 OK\r\nContent Length: 2\r\n\r\nok"},
        {"line folded onto the one before",
         "HTTP/1.1 200 OK\r\nX-A: b\r\n c\r\nContent-Length: 0\r\n\r\n"},
        {"two different lengths",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nokk"},
        {"signed length", "HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nok"},
        {"length beyond any integer",
         "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n"},
        {"declared length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 209715200\r\n\r\n"},
        {"chunk past the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e9\r\n"},
        {"chunks together past the cap",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1f4\r\n" + std::string(500, 'a') +
             "\r\n1f5\r\n"},
        {"chunk size beyond any integer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffffff\r\n"},
        {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1g\r\n"},
        {"chunk without its line end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n0\r\n\r\n"},
        {"endless chunk-size line",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1" + std::string(5000, ' ')},
        {"unknown transfer coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n"},
        {"switching protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n"},
        {"endless header line", "HTTP/1.1 200 OK\r\nX: " + lines},
        {"too many header lines", manyHeaders},
        {"body without length past the cap", "HTTP/1.1 200 OK\r\n\r\n" + std::string(1001, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t step : {std::size_t{0}, std::size_t{1}}) {
            SCOPED_TRACE(step);
            // The connection is not closed here, so the failure comes from the bytes alone.
            EXPECT_EQ(Read(c.raw, step, false).state, State::Failed);
        }
    }
}

TEST(HttpAnswerReader, HeaderCheckAndSinkCanRefuse) {
    const std::string raw =
        "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 2\r\n\r\nok";
    std::string seen;
    // The third argument judges the header before the body is passed on. Header gives "" for an
    // absent name, so an answer without the encoding would pass this check.
    HttpAnswerReader refusing(
        100,
        [&seen](const char* d, std::size_t n) {
            seen.append(d, n);
            return true;
        },
        [](const HttpAnswerReader& r) { return r.Header("content-encoding") != "gzip"; });
    EXPECT_EQ(refusing.Feed(raw.data(), raw.size()), State::Failed);
    EXPECT_TRUE(seen.empty()) << "no body byte may pass a refused header";

    HttpAnswerReader stopping(100, [](const char*, std::size_t) { return false; });
    EXPECT_EQ(stopping.Feed(raw.data(), raw.size()), State::Failed);

    // Without a sink the body is still counted, and gzip is accepted because no check asks about
    // it.
    HttpAnswerReader sized(100, {});
    EXPECT_EQ(sized.Feed(raw.data(), raw.size()), State::Done);
    EXPECT_EQ(sized.DeclaredLength(), 2);
    EXPECT_EQ(sized.BodyReceived(), 2u);
    EXPECT_EQ(sized.Header("CONTENT-ENCODING"), "gzip");
    EXPECT_EQ(sized.Header("Missing"), "");
}

}  // namespace
}  // namespace zotp
