/*
 * Fetches a file over https by running one GET per hop and following redirects itself.
 * HttpsDownload parses the address, fixes one deadline for all hops and calls GetOnce until an
 * answer is not a redirect or the hops run out. GetOnce opens a new transport for the hop's host;
 * its head callback judges the status and headers before any body byte, and its body callback
 * passes pieces to the sink. Both callbacks write their reason into the shared Attempt before
 * returning false, because the transport reports only that the answer was refused.
 */
#include "net/HttpDownload.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

#include "net/HttpAnswerReader.h"
#include "net/HttpTransport.h"

namespace zotp {
namespace {

using Clock = std::chrono::steady_clock;

// The lambda takes an unsigned char because std::tolower is undefined for negative values other
// than EOF.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The announced length; nullopt without one, and false for a malformed one.
bool AnnouncedLength(const HttpAnswerReader& head, std::optional<std::uint64_t>& length) {
    length.reset();
    const std::string text = head.Header("Content-Length");
    if (text.empty()) {
        return true;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole value: "12x", "-1" and a number beyond 64 bits all fail here.
    if (error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    length = value;
    return true;
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What one hop leaves behind. The result starts as kNoAnswer, and location is filled only for a
// redirect.
struct Attempt {
    DownloadResult result = DownloadResult::kNoAnswer;
    int status = 0;
    std::string location;
};

// Whole seconds left before the deadline, at least one.
int SecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
    // Whole seconds round down, so 2.9 s left gives 2. The floor of one matters because
    // GetStreamed takes zero as "not set".
    return static_cast<int>(std::max<long long>(left.count(), 1));
}

Attempt GetOnce(const HttpsAddress& address, const std::string& trustAnchorPem,
                const DownloadLimits& limits, Clock::time_point deadline, const DownloadSink& sink,
                const DownloadProgress& progress) {
    // Settings are built anew for each hop, since a redirect may name another host or port; the
    // trust anchor stays the same.
    HttpSettings settings;
    settings.host = address.host;
    settings.port = address.port;
    settings.trustAnchorPem = trustAnchorPem;
    settings.connectTimeoutSec = limits.connectTimeoutSec;
    settings.readTimeoutSec = limits.readTimeoutSec;
    settings.deadlineSec = SecondsLeft(deadline);
    HttpTransport transport(settings);

    Attempt attempt;
    // The callbacks below hold these locals by reference, which works because GetStreamed returns
    // only when the exchange is over.
    std::optional<std::uint64_t> total;
    std::uint64_t received = 0;
    HttpStreamedGet request;
    request.headers = {{"Cache-Control", "no-cache"}};
    request.maxBodyBytes = limits.maxBytes;
    request.deadlineSec = settings.deadlineSec;
    // Seen before the body: only a plain 200 with a sane length is read.
    request.onHead = [&](const HttpAnswerReader& head) {
        // Recorded before any check can refuse, since HttpsDownload recognises a redirect by this
        // status.
        attempt.status = head.Status();
        // Refusing here keeps the redirect's own body away from the sink.
        if (IsRedirect(head.Status())) {
            attempt.result = DownloadResult::kBadStatus;
            attempt.location = head.Header("Location");
            return false;
        }
        if (head.Status() != 200) {
            attempt.result = DownloadResult::kBadStatus;
            return false;
        }
        const std::string encoding = Lower(head.Header("Content-Encoding"));
        if (!encoding.empty() && encoding != "identity") {
            attempt.result = DownloadResult::kCompressed;
            return false;
        }
        if (!AnnouncedLength(head, total)) {
            attempt.result = DownloadResult::kLengthMismatch;
            return false;
        }
        // An announced size over the cap is refused before the sink sees a byte; without an
        // announcement, the cap works on the bytes received.
        if (total && *total > limits.maxBytes) {
            attempt.result = DownloadResult::kTooLarge;
            return false;
        }
        // The first progress call comes before any body, so a caller can learn the total or stop
        // at zero bytes.
        if (progress && !progress(0, total)) {
            attempt.result = DownloadResult::kCancelled;
            return false;
        }
        return true;
    };
    request.onBody = [&](const char* data, std::size_t size) {
        // The piece is counted before it is handed on, so one that would pass the announced length
        // never reaches the sink.
        received += size;
        if (total && received > *total) {
            attempt.result = DownloadResult::kLengthMismatch;
            return false;
        }
        if (sink && !sink(data, size)) {
            attempt.result = DownloadResult::kCancelled;
            return false;
        }
        if (progress && !progress(received, total)) {
            attempt.result = DownloadResult::kCancelled;
            return false;
        }
        return true;
    };
    int status = 0;
    switch (transport.GetStreamed(address.target, request, status)) {
        case HttpStreamResult::kAnswered:
            attempt.result = DownloadResult::kOk;
            break;
        case HttpStreamResult::kRefused:
            break;  // the reason is set above
        case HttpStreamResult::kTooLarge:
            attempt.result = DownloadResult::kTooLarge;
            break;
        case HttpStreamResult::kNoAnswer:
            // The whole download's time is up: given up, as a stop is.
            attempt.result =
                Clock::now() >= deadline ? DownloadResult::kCancelled : DownloadResult::kNoAnswer;
            break;
    }
    return attempt;
}

// A redirect's target: an absolute https address, or a path on the same server.
std::optional<HttpsAddress> RedirectTarget(const HttpsAddress& from, const std::string& location) {
    // "//host/x" names another server, not a path here; it goes to ParseHttpsAddress, which
    // refuses it for want of a scheme.
    if (!location.empty() && location.front() == '/' &&
        (location.size() < 2 || location[1] != '/')) {
        for (unsigned char c : location) {
            if (c <= 0x20 || c == 0x7F) {
                return std::nullopt;
            }
        }
        // Host and port carry over from the hop that sent the redirect; only the target changes,
        // without its fragment.
        HttpsAddress next = from;
        next.target = location.substr(0, location.find('#'));
        return next;
    }
    return ParseHttpsAddress(location);
}

}  // namespace

std::optional<HttpsAddress> ParseHttpsAddress(const std::string& url) {
    static const std::string kScheme = "https://";
    if (url.size() <= kScheme.size() || Lower(url.substr(0, kScheme.size())) != kScheme) {
        return std::nullopt;
    }
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) {
            return std::nullopt;
        }
    }
    const std::string rest = url.substr(kScheme.size());
    // The authority ends at the first of these, so a ':' or '@' later in the path or query is not
    // taken for a port or user name.
    const std::size_t end = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, end);
    if (authority.empty() || authority.find('@') != std::string::npos) {
        return std::nullopt;
    }
    HttpsAddress address;
    std::string portText;
    if (authority.front() == '[') {
        // "[h]:8443" has its bracket at 2: the host is "h" and the rest ":8443". A bracket at 1
        // would mean an empty host.
        const std::size_t close = authority.find(']');
        if (close == std::string::npos || close == 1) {
            return std::nullopt;
        }
        address.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::nullopt;
            }
            portText = after.substr(1);
            if (portText.empty()) {
                return std::nullopt;
            }
        }
    } else {
        // Splits at the first colon, so an IPv6 address without brackets leaves an empty host or a
        // port that is not a number, and is refused.
        const std::size_t colon = authority.find(':');
        address.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty()) {
                return std::nullopt;
            }
        }
    }
    if (address.host.empty()) {
        return std::nullopt;
    }
    if (!portText.empty()) {
        int port = 0;
        const auto [p, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // The port must be read to its end: "80a" stops early and fails, as do 0 and 65536.
        if (error != std::errc() || p != portText.data() + portText.size() || port < 1 ||
            port > 65535) {
            return std::nullopt;
        }
        address.port = port;
    }
    std::string target = end == std::string::npos ? std::string() : rest.substr(end);
    // The fragment goes first, then a slash is put in front if needed: "?q=1#top" becomes "/?q=1",
    // and nothing at all becomes "/".
    target = target.substr(0, target.find('#'));
    if (target.empty() || target.front() != '/') {
        target = "/" + target;
    }
    address.target = target;
    return address;
}

DownloadResult HttpsDownload(const std::string& url, const std::string& trustAnchorPem,
                             const DownloadLimits& limits, std::string& body,
                             const DownloadProgress& progress) {
    body.clear();
    const DownloadResult result = HttpsDownload(
        url, trustAnchorPem, limits,
        [&body](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        },
        progress);
    // Pieces gathered before a late failure are dropped, so a caller never finds half a file in
    // body.
    if (result != DownloadResult::kOk) {
        body.clear();
    }
    return result;
}

DownloadResult HttpsDownload(const std::string& url, const std::string& trustAnchorPem,
                             const DownloadLimits& limits, const DownloadSink& sink,
                             const DownloadProgress& progress) {
    std::optional<HttpsAddress> address = ParseHttpsAddress(url);
    if (!address) {
        return DownloadResult::kBadAddress;
    }
    // Fixed once before the loop, so redirects use up the same time instead of each starting it
    // afresh.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.totalTimeoutSec);
    // The first request is not a redirect, hence <=: a limit of 5 allows six requests.
    for (int hop = 0; hop <= limits.maxRedirects; ++hop) {
        Attempt attempt = GetOnce(*address, trustAnchorPem, limits, deadline, sink, progress);
        // Both tests are needed: a 404 is also kBadStatus, but has no place to go on to.
        if (!IsRedirect(attempt.status) || attempt.result != DownloadResult::kBadStatus) {
            return attempt.result;
        }
        // Resolved against the current hop, not the first url. A missing Location is an empty text
        // and ends as kBadAddress.
        address = RedirectTarget(*address, attempt.location);
        if (!address) {
            return DownloadResult::kBadAddress;
        }
    }
    return DownloadResult::kBadStatus;
}

// Returns string literals, so the caller frees nothing; a value outside the enum falls through to
// "unknown".
const char* DownloadResultName(DownloadResult result) {
    switch (result) {
        case DownloadResult::kOk:
            return "ok";
        case DownloadResult::kBadAddress:
            return "not an https address";
        case DownloadResult::kNoAnswer:
            return "no answer";
        case DownloadResult::kBadStatus:
            return "bad status";
        case DownloadResult::kTooLarge:
            return "too large";
        case DownloadResult::kLengthMismatch:
            return "length mismatch";
        case DownloadResult::kCompressed:
            return "compressed";
        case DownloadResult::kCancelled:
            return "cancelled";
    }
    return "unknown";
}

}  // namespace zotp
