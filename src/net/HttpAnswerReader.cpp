/*
 * Parses an HTTP/1.x answer incrementally, from pieces of any size. Feed loops over the bytes and
 * m_stage decides their use: body bytes go through Deliver to the sink, everything else is
 * gathered into lines by TakeLine and handed to the handler of the stage, which picks the next
 * one. StartBody chooses how the body's end is recognised. The state stays More until the answer
 * is Done or Failed, and neither is left again. Pieces must be fed in order, and Close must be
 * called when the connection ends, since some bodies end only there.
 */
#include "net/HttpAnswerReader.h"

#include <algorithm>
#include <cstring>

namespace zotp {
namespace {

// A chunk-size line or the blank line after a chunk is short; anything longer is junk.
constexpr std::size_t kMaxChunkLine = 1024;

// Changes ASCII letters only, so the result does not depend on the locale.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits only, and few enough that the value cannot overflow.
bool ReadLength(const std::string& text, std::uint64_t& value) {
    // The largest accepted value, 18 nines, is below 2^63, so it also fits the signed m_declared
    // in StartBody.
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), IsDigit)) {
        return false;
    }
    value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    c = Lower(c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

}  // namespace

HttpAnswerReader::HttpAnswerReader(std::uint64_t maxBodyBytes, BodySink sink, HeaderCheck check)
    : m_maxBody(maxBodyBytes), m_sink(std::move(sink)), m_check(std::move(check)) {}

// Returns the first match, so later lines of the same name are not seen here. An absent header and
// one with an empty value both give an empty string.
std::string HttpAnswerReader::Header(const std::string& name) const {
    for (const auto& [key, value] : m_headers) {
        if (SameName(key, name)) {
            return value;
        }
    }
    return {};
}

// Sets the stage too, so that no later Feed or Close can resume the answer.
HttpAnswerReader::State HttpAnswerReader::Fail() {
    m_state = State::Failed;
    m_stage = Stage::Finished;
    return m_state;
}

// Collects one line ending in LF (a CR before it is dropped). False while the line is
// incomplete or when it passes its cap; the latter fails the answer.
bool HttpAnswerReader::TakeLine(const char*& data, std::size_t& size, std::string& line) {
    const bool headerPart =
        m_stage == Stage::StatusLine || m_stage == Stage::Headers || m_stage == Stage::Trailers;
    const char* end = static_cast<const char*>(std::memchr(data, '\n', size));
    // Counts the LF as well: of "ab\ncd" it takes 3 bytes and leaves "cd" to the caller.
    const std::size_t take = end != nullptr ? static_cast<std::size_t>(end - data) + 1 : size;
    if (headerPart) {
        // The count is not reset between lines, so one cap covers the status line, headers and
        // trailers together, interim answers included.
        m_headerBytes += take;
        if (m_headerBytes > kMaxHeaderBytes) {
            Fail();
            return false;
        }
    } else if (m_line.size() + take > kMaxChunkLine) {
        Fail();
        return false;
    }
    // An incomplete line stays in m_line, and the next Feed continues it.
    m_line.append(data, take);
    data += take;
    size -= take;
    if (end == nullptr) {
        return false;
    }
    m_line.pop_back();
    if (!m_line.empty() && m_line.back() == '\r') {
        m_line.pop_back();
    }
    line.swap(m_line);
    m_line.clear();
    return true;
}

// "HTTP/1.x NNN reason"; the reason may be missing.
bool HttpAnswerReader::OnStatusLine(const std::string& line) {
    // The shortest valid line, "HTTP/1.1 200", has 12 characters; testing the size first keeps the
    // indexes up to 11 in range.
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 ||
        (line[7] != '0' && line[7] != '1') || line[8] != ' ' || !IsDigit(line[9]) ||
        !IsDigit(line[10]) || !IsDigit(line[11]) || (line.size() > 12 && line[12] != ' ')) {
        return false;
    }
    m_status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    if (m_status < 100) {
        return false;
    }
    // Drops the headers of an interim answer, which would otherwise mix with those of the real
    // one.
    m_headers.clear();
    m_stage = Stage::Headers;
    return true;
}

bool HttpAnswerReader::OnHeaderLine(const std::string& line) {
    if (!line.empty()) {
        // A blank before the colon is refused, which also rejects folded lines that begin with a
        // space. In "Name: x" the blank is at 5 and the colon at 4, so the line passes.
        const auto colon = line.find(':');
        if (colon == 0 || colon == std::string::npos || m_headers.size() >= kMaxHeaderLines ||
            line.find_first_of(" \t") < colon) {
            return false;
        }
        m_headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
        return true;
    }
    if (m_status < 200) {
        // An interim answer (100 Continue and its kind); the real one follows. A switch
        // of protocols is nothing this client asked for.
        if (m_status == 101) {
            return false;
        }
        m_stage = Stage::StatusLine;
        return true;
    }
    // The check runs once all headers are in and before any body byte reaches the sink; m_declared
    // is not set yet.
    if (m_check && !m_check(*this)) {
        return false;
    }
    return StartBody();
}

bool HttpAnswerReader::StartBody() {
    std::uint64_t length = 0;
    bool sized = false;
    for (const auto& [key, value] : m_headers) {
        if (!SameName(key, "Content-Length")) {
            continue;
        }
        std::uint64_t next = 0;
        // Repeated lengths are accepted only when equal: 5 and 5 pass, 5 and 6 fail the answer.
        if (!ReadLength(value, next) || (sized && next != length)) {
            return false;
        }
        length = next;
        sized = true;
    }
    if (sized) {
        m_declared = static_cast<std::int64_t>(length);
    }
    // These statuses have no body, whatever the headers say; a declared length is still kept in
    // m_declared.
    if (m_status == 204 || m_status == 304) {
        m_stage = Stage::Finished;
        return true;
    }
    const std::string coding = Header("Transfer-Encoding");
    // Chunked coding overrides Content-Length, so the declared length goes back to -1. Any other
    // value, such as "gzip, chunked", fails.
    if (!coding.empty()) {
        if (!SameName(coding, "chunked")) {
            return false;
        }
        m_declared = -1;
        m_stage = Stage::ChunkSize;
        return true;
    }
    if (!sized) {
        m_stage = Stage::ToClose;
        return true;
    }
    // Fails before any body byte is delivered; a length equal to the cap is allowed.
    if (length > m_maxBody) {
        m_pastCap = true;
        return false;
    }
    m_left = length;
    m_stage = length == 0 ? Stage::Finished : Stage::Sized;
    return true;
}

// Hex digits, then an optional extension after ';' that is ignored.
bool HttpAnswerReader::OnChunkSize(const std::string& line) {
    // "1A;name=x" leaves "1A", which is 26. At most 15 hex digits stay below 2^60, so the sum
    // cannot overflow.
    const std::string digits = Trim(line.substr(0, line.find(';')));
    if (digits.empty() || digits.size() > 15) {
        return false;
    }
    std::uint64_t value = 0;
    for (char c : digits) {
        const int v = HexValue(c);
        if (v < 0) {
            return false;
        }
        value = value * 16 + static_cast<std::uint64_t>(v);
    }
    // Compares with what is left of the cap: with a cap of 100 and 90 received, a chunk of 10
    // passes and one of 11 fails.
    if (value > m_maxBody - std::min(m_maxBody, m_received)) {
        m_pastCap = true;
        return false;
    }
    m_left = value;
    m_stage = value == 0 ? Stage::Trailers : Stage::ChunkData;
    return true;
}

bool HttpAnswerReader::Deliver(const char* data, std::size_t size) {
    // m_received never exceeds m_maxBody, so the subtraction cannot wrap. A piece that crosses the
    // cap is refused whole. A refusal by the sink also fails the answer but leaves m_pastCap
    // unset.
    if (size > m_maxBody - m_received) {
        m_pastCap = true;
        return false;
    }
    m_received += size;
    return !m_sink || m_sink(data, size);
}

HttpAnswerReader::State HttpAnswerReader::Feed(const char* data, std::size_t size) {
    while (m_state == State::More && m_stage != Stage::Finished && size > 0) {
        switch (m_stage) {
            case Stage::Sized:
            case Stage::ChunkData:
            case Stage::ToClose: {
                const std::size_t n =
                    m_stage == Stage::ToClose
                        ? size
                        : static_cast<std::size_t>(std::min<std::uint64_t>(size, m_left));
                if (!Deliver(data, n)) {
                    return Fail();
                }
                data += n;
                size -= n;
                if (m_stage != Stage::ToClose) {
                    m_left -= n;
                    if (m_left == 0) {
                        m_stage = m_stage == Stage::Sized ? Stage::Finished : Stage::ChunkEnd;
                    }
                }
                break;
            }
            default: {
                std::string line;
                // Either the input is used up or a cap was passed and Fail has run; the loop
                // condition ends the loop in both cases.
                if (!TakeLine(data, size, line)) {
                    break;
                }
                bool ok = true;
                switch (m_stage) {
                    case Stage::StatusLine:
                        ok = OnStatusLine(line);
                        break;
                    case Stage::Headers:
                        ok = OnHeaderLine(line);
                        break;
                    case Stage::ChunkSize:
                        ok = OnChunkSize(line);
                        break;
                    case Stage::ChunkEnd:
                        // Only the line break after the chunk's data may stand here; other text
                        // means that the size was wrong.
                        ok = line.empty();
                        m_stage = Stage::ChunkSize;
                        break;
                    default:  // trailer lines are read and dropped up to the blank line
                        if (line.empty()) {
                            m_stage = Stage::Finished;
                        }
                        break;
                }
                if (!ok) {
                    return Fail();
                }
                break;
            }
        }
    }
    // Bytes after the end of the answer are left unread.
    if (m_state == State::More && m_stage == Stage::Finished) {
        m_state = State::Done;
    }
    return m_state;
}

HttpAnswerReader::State HttpAnswerReader::Close() {
    if (m_state == State::More) {
        // Without a declared length or chunks, the end of the connection is the end of the body.
        // At any other stage it means a truncated answer.
        if (m_stage == Stage::ToClose) {
            m_stage = Stage::Finished;
            m_state = State::Done;
        } else {
            Fail();
        }
    }
    return m_state;
}

}  // namespace zotp
