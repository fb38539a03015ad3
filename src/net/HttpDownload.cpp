#include "net/HttpDownload.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <memory>

namespace zotp {
namespace {

using Clock = std::chrono::steady_clock;

struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

// A store holding only the first certificate of the PEM text (none: nothing is trusted).
std::unique_ptr<X509_STORE, StoreFree> AnchorStore(const std::string& pem) {
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* anchor = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    if (store && anchor != nullptr) {
        X509_STORE_add_cert(store.get(), anchor);
    }
    X509_free(anchor);
    BIO_free(bio);
    return store;
}

// The chain is checked against the anchor store alone; the client's own store carries the
// system's default paths and is never consulted. The host name is checked by the client.
int VerifyAgainstAnchor(X509_STORE_CTX* handshakeCtx, void* arg) {
    auto* anchors = static_cast<X509_STORE*>(arg);
    X509_STORE_CTX* own = X509_STORE_CTX_new();
    int ok = 0;
    int error = X509_V_ERR_UNSPECIFIED;
    if (own != nullptr && anchors != nullptr &&
        X509_STORE_CTX_init(own, anchors, X509_STORE_CTX_get0_cert(handshakeCtx),
                            X509_STORE_CTX_get0_untrusted(handshakeCtx)) == 1) {
        X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_param(own),
                               X509_STORE_CTX_get0_param(handshakeCtx));
        ok = X509_verify_cert(own) == 1 ? 1 : 0;
        error = ok == 1 ? X509_V_OK : X509_STORE_CTX_get_error(own);
        if (ok != 1 && error == X509_V_OK) {
            error = X509_V_ERR_UNSPECIFIED;
        }
    }
    X509_STORE_CTX_free(own);
    X509_STORE_CTX_set_error(handshakeCtx, error);
    return ok;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Trim(std::string text) {
    text.erase(0, text.find_first_not_of(" \t"));
    text.erase(text.find_last_not_of(" \t") + 1);
    return text;
}

// The announced length; nullopt without one, and false for a malformed one.
bool AnnouncedLength(const httplib::Response& response, std::optional<std::uint64_t>& length) {
    length.reset();
    if (!response.has_header("Content-Length")) {
        return true;
    }
    const std::string text = Trim(response.get_header_value("Content-Length"));
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    length = value;
    return true;
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Attempt {
    DownloadResult result = DownloadResult::kNoAnswer;
    int status = 0;
    std::string location;
};

Attempt GetOnce(const HttpsAddress& address, X509_STORE* anchors, const DownloadLimits& limits,
                Clock::time_point deadline, std::string& body, const DownloadProgress& progress) {
    httplib::SSLClient client(address.host, address.port);
    client.enable_server_certificate_verification(true);
    if (SSL_CTX* ctx = client.ssl_context()) {
        SSL_CTX_set_cert_verify_callback(ctx, VerifyAgainstAnchor, anchors);
    }
    client.set_connection_timeout(limits.connectTimeoutSec, 0);
    client.set_read_timeout(limits.readTimeoutSec, 0);
    client.set_write_timeout(limits.connectTimeoutSec, 0);
    client.set_keep_alive(false);
    client.set_follow_location(false);
    client.set_compress(false);
    client.set_decompress(false);
    client.set_tcp_nodelay(true);

    Attempt attempt;
    std::optional<std::uint64_t> total;
    std::uint64_t received = 0;
    httplib::Request request;
    request.method = "GET";
    request.path = address.target;
    request.set_header("Accept", "*/*");
    request.set_header("Cache-Control", "no-cache");
    // Seen before the body: only a plain 200 with a sane length is read.
    request.response_handler = [&](const httplib::Response& response) {
        attempt.status = response.status;
        if (IsRedirect(response.status)) {
            attempt.result = DownloadResult::kBadStatus;
            attempt.location = response.get_header_value("Location");
            return false;
        }
        if (response.status != 200) {
            attempt.result = DownloadResult::kBadStatus;
            return false;
        }
        const std::string encoding = Lower(Trim(response.get_header_value("Content-Encoding")));
        if (!encoding.empty() && encoding != "identity") {
            attempt.result = DownloadResult::kCompressed;
            return false;
        }
        if (!AnnouncedLength(response, total)) {
            attempt.result = DownloadResult::kLengthMismatch;
            return false;
        }
        if (total && *total > limits.maxBytes) {
            attempt.result = DownloadResult::kTooLarge;
            return false;
        }
        if (total) {
            body.reserve(static_cast<std::size_t>(*total));
        }
        if (progress && !progress(0, total)) {
            attempt.result = DownloadResult::kCancelled;
            return false;
        }
        return true;
    };
    request.content_receiver = [&](const char* data, std::size_t size, std::uint64_t,
                                   std::uint64_t) {
        if (Clock::now() > deadline) {
            attempt.result = DownloadResult::kCancelled;
            return false;
        }
        received += size;
        if (received > limits.maxBytes) {
            attempt.result = DownloadResult::kTooLarge;
            return false;
        }
        if (total && received > *total) {
            attempt.result = DownloadResult::kLengthMismatch;
            return false;
        }
        body.append(data, size);
        if (progress && !progress(received, total)) {
            attempt.result = DownloadResult::kCancelled;
            return false;
        }
        return true;
    };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    body.clear();
    if (!client.send(request, response, error)) {
        if (error != httplib::Error::Canceled) {
            attempt.result = DownloadResult::kNoAnswer;
        }
        body.clear();
        return attempt;
    }
    if (total && received != *total) {
        attempt.result = DownloadResult::kLengthMismatch;
        body.clear();
        return attempt;
    }
    attempt.result = DownloadResult::kOk;
    return attempt;
}

// A redirect's target: an absolute https address, or a path on the same server.
std::optional<HttpsAddress> RedirectTarget(const HttpsAddress& from, const std::string& location) {
    if (!location.empty() && location.front() == '/' &&
        (location.size() < 2 || location[1] != '/')) {
        for (unsigned char c : location) {
            if (c <= 0x20 || c == 0x7F) {
                return std::nullopt;
            }
        }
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
    const std::size_t end = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, end);
    if (authority.empty() || authority.find('@') != std::string::npos) {
        return std::nullopt;
    }
    HttpsAddress address;
    std::string portText;
    if (authority.front() == '[') {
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
        if (error != std::errc() || p != portText.data() + portText.size() || port < 1 ||
            port > 65535) {
            return std::nullopt;
        }
        address.port = port;
    }
    std::string target = end == std::string::npos ? std::string() : rest.substr(end);
    target = target.substr(0, target.find('#'));
    if (target.empty() || target.front() != '/') {
        target.insert(0, "/");
    }
    address.target = target;
    return address;
}

DownloadResult HttpsDownload(const std::string& url, const std::string& trustAnchorPem,
                             const DownloadLimits& limits, std::string& body,
                             const DownloadProgress& progress) {
    // A server that closes early must end the download, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    body.clear();
    std::optional<HttpsAddress> address = ParseHttpsAddress(url);
    if (!address) {
        return DownloadResult::kBadAddress;
    }
    const auto anchors = AnchorStore(trustAnchorPem);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limits.totalTimeoutSec);
    for (int hop = 0; hop <= limits.maxRedirects; ++hop) {
        Attempt attempt = GetOnce(*address, anchors.get(), limits, deadline, body, progress);
        if (!IsRedirect(attempt.status) || attempt.result != DownloadResult::kBadStatus) {
            if (attempt.result != DownloadResult::kOk) {
                body.clear();
            }
            return attempt.result;
        }
        address = RedirectTarget(*address, attempt.location);
        if (!address) {
            return DownloadResult::kBadAddress;
        }
    }
    return DownloadResult::kBadStatus;
}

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
