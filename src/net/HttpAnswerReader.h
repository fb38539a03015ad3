// Reads an HTTP/1.1 answer as its bytes arrive: the status line, the header lines, and a
// body that is sized, chunked or ended by the close of the connection. The body goes to a
// sink piece by piece and is refused past a cap, so an endless answer never grows memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zotp {

class HttpAnswerReader {
public:
    enum class State { More, Done, Failed };
    // Each piece of the body; false stops the reading (the answer then fails).
    using BodySink = std::function<bool(const char* data, std::size_t size)>;
    // Called once the header lines are read, before the body's length is looked at; false
    // refuses the answer.
    using HeaderCheck = std::function<bool(const HttpAnswerReader& reader)>;

    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr std::size_t kMaxHeaderLines = 100;

    HttpAnswerReader(std::uint64_t maxBodyBytes, BodySink sink, HeaderCheck check = {});

    // Takes the next bytes of the connection. Done once the answer is complete: bytes
    // after its end are not read.
    State Feed(const char* data, std::size_t size);
    // The peer closed the connection: completes an answer whose body runs to the close.
    State Close();

    State Current() const { return m_state; }
    bool HeadersRead() const { return m_stage > Stage::Headers; }
    int Status() const { return m_status; }
    // The first header of that name (case-insensitive), its value without surrounding
    // blanks; empty when absent.
    std::string Header(const std::string& name) const;
    // The length the answer declared (Content-Length), or -1 when it declared none.
    std::int64_t DeclaredLength() const { return m_declared; }
    std::uint64_t BodyReceived() const { return m_received; }
    // The answer failed because its body passed the cap.
    bool PastCap() const { return m_pastCap; }

private:
    enum class Stage {
        StatusLine,
        Headers,
        Sized,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailers,
        ToClose,
        Finished
    };

    bool TakeLine(const char*& data, std::size_t& size, std::string& line);
    bool OnStatusLine(const std::string& line);
    bool OnHeaderLine(const std::string& line);
    bool StartBody();
    bool OnChunkSize(const std::string& line);
    bool Deliver(const char* data, std::size_t size);
    State Fail();

    std::uint64_t m_maxBody;
    BodySink m_sink;
    HeaderCheck m_check;
    State m_state = State::More;
    Stage m_stage = Stage::StatusLine;
    std::string m_line;
    std::size_t m_headerBytes = 0;
    int m_status = 0;
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::int64_t m_declared = -1;
    std::uint64_t m_left = 0;  // bytes left in a sized body or the current chunk
    std::uint64_t m_received = 0;
    bool m_pastCap = false;
};

}  // namespace zotp
