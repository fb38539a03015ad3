// Helpers of the development server's tests: an HTTPS client that trusts only the server's
// own CA, form bodies, independent digests and the oathtool oracle.
#pragma once

#include <json/json.h>

#include "support/TestSupport.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zotp::test {

struct HttpsAnswer {
    int status = 0;  // 0: no answer
    std::string body;
    Json::Value json;
    std::string Code() const { return json["return_code"].asString(); }
    std::string Message() const { return json["return_message"].asString(); }
    std::string Errnum() const { return json["errnum"].asString(); }
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes every byte but ASCII letters, digits and ".", as the program does.
std::string FormEncode(const Fields& fields);

HttpsAnswer HttpsGet(const std::string& host, int port, const std::filesystem::path& caPem,
                     const std::string& path);
HttpsAnswer HttpsPost(const std::string& host, int port, const std::filesystem::path& caPem,
                      const std::string& path, const std::string& body);

// What a raw TLS client saw of the server's answer to a request it streamed.
struct RawAnswer {
    int status = 0;                   // 0: no answer
    std::uint64_t bodyBytesSent = 0;  // body bytes the server took before answering or closing
};

// Gives the next piece of a request body; false when the body is complete.
using BodyPieces = std::function<bool(std::string& piece)>;

// Sends head (request line and headers, with the blank line) and then the body pieces over
// TLS to 127.0.0.1:port, reading between pieces, so it stops sending once the server has
// answered. With endByClosing the body ends with the client's TLS close (a body framed by
// the end of the connection). Each wait for the server is bounded (10 s). No certificate
// check: these tests look at what the server takes, not at trust.
RawAnswer RawTlsExchange(int port, const std::string& head, const BodyPieces& pieces,
                         bool endByClosing = false);

// The peak resident memory of this process (VmHWM, kB), and a reset of the peak to the
// current use, so a test can measure what one request made the in-process server take.
std::uint64_t PeakMemoryKb();
void ResetPeakMemory();

// Oracles from OpenSSL, written apart from the server's own helpers.
std::string OpensslHex(const unsigned char* bytes, std::size_t size);
std::string OpensslMd5Hex8(const std::string& text);
std::string OpensslTokenKey(const std::string& login, const std::string& deviceId,
                            const std::string& seed);
std::string OpensslBase64Decode(const std::string& text);

// Decodes a JPEG with libjpeg; false when it is not one.
bool DecodeJpeg(const std::string& jpeg, int& width, int& height, int& components,
                std::vector<unsigned char>& pixels);

}  // namespace zotp::test
