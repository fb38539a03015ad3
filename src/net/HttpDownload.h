// Downloads one file over HTTPS, streaming, with a progress callback: the address and every
// redirect must be https, the server is verified against one trust anchor and its name, the
// answer is capped in size, and connecting, each read and the whole download have time-outs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zotp {

struct DownloadLimits {
    std::uint64_t maxBytes = 256ull * 1024 * 1024;
    int connectTimeoutSec = 30;
    int readTimeoutSec = 60;     // a server that sends nothing for this long is given up
    int totalTimeoutSec = 1800;  // the whole download, redirects included
    int maxRedirects = 5;
};

enum class DownloadResult {
    kOk,
    kBadAddress,      // not an https address (also a redirect to one), or malformed
    kNoAnswer,        // connection, TLS, certificate or name check, time-out
    kBadStatus,       // an answer other than 200 (or too many redirects)
    kTooLarge,        // announced or received beyond maxBytes
    kLengthMismatch,  // fewer or more bytes than the announced length
    kCompressed,      // a compressed answer: the bytes would not be the file
    kCancelled,       // the progress callback asked to stop, or the total time-out passed
};

// Called with the bytes received so far and the announced total, when there is one.
// Returning false stops the download (kCancelled).
using DownloadProgress =
    std::function<bool(std::uint64_t received, std::optional<std::uint64_t> total)>;

struct HttpsAddress {
    std::string host;  // without brackets for IPv6
    int port = 443;
    std::string target;  // path and query, starting with "/"
};

// Reads "https://host[:port][/path][?query]". No user information, no fragment kept,
// no spaces or control characters; any other scheme is refused.
std::optional<HttpsAddress> ParseHttpsAddress(const std::string& url);

// Takes each piece of the body as it arrives; returning false stops the download
// (kCancelled). Only the answer that is the file reaches it, never a redirect's.
using DownloadSink = std::function<bool(const char* data, std::size_t size)>;

// Downloads url, handing the body to sink piece by piece, so no copy of the whole file is
// held here. trustAnchorPem holds the one certificate the server's chain must end in.
DownloadResult HttpsDownload(const std::string& url, const std::string& trustAnchorPem,
                             const DownloadLimits& limits, const DownloadSink& sink,
                             const DownloadProgress& progress);

// The same into body (emptied on any failure).
DownloadResult HttpsDownload(const std::string& url, const std::string& trustAnchorPem,
                             const DownloadLimits& limits, std::string& body,
                             const DownloadProgress& progress);

const char* DownloadResultName(DownloadResult result);

}  // namespace zotp
