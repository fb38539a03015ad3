#include "net/HttpTransport.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <csignal>

namespace zotp {
namespace {

// A store holding only the first certificate of the PEM text; empty when it has none,
// so nothing is trusted.
X509_STORE* MakeAnchorStore(const std::string& pem) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
        return nullptr;
    }
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* anchor = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    if (anchor != nullptr) {
        X509_STORE_add_cert(store, anchor);
        X509_free(anchor);
    }
    BIO_free(bio);
    return store;
}

// Verifies the server's chain against the anchor store alone. The library loads
// OpenSSL's default trust paths into the context's own store, which therefore is never
// consulted; the verdict is handed back through the context the handshake passed in.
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
        error = X509_STORE_CTX_get_error(own);
        if (ok == 1) {
            error = X509_V_OK;
        } else if (error == X509_V_OK) {
            error = X509_V_ERR_UNSPECIFIED;
        }
    }
    X509_STORE_CTX_free(own);
    X509_STORE_CTX_set_error(handshakeCtx, error);
    return ok;
}

bool IsGzip(const httplib::Response& response) {
    std::string value = response.get_header_value("Content-Encoding");
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value == "gzip";
}

}  // namespace

struct HttpTransport::Impl {
    explicit Impl(const HttpSettings& s)
        : client(s.host, s.port), anchors(MakeAnchorStore(s.trustAnchorPem)) {}
    ~Impl() { X509_STORE_free(anchors); }

    httplib::SSLClient client;
    X509_STORE* anchors;
};

HttpTransport::HttpTransport(const HttpSettings& settings)
    : m_impl(std::make_unique<Impl>(settings)) {
    // A server that closes early must end the request, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    httplib::SSLClient& client = m_impl->client;
    client.enable_server_certificate_verification(true);
    if (SSL_CTX* ctx = client.ssl_context()) {
        SSL_CTX_set_cert_verify_callback(ctx, VerifyAgainstAnchor, m_impl->anchors);
    }
    client.set_connection_timeout(settings.connectTimeoutSec, 0);
    client.set_read_timeout(settings.readTimeoutSec, 0);
    // Sending has no time-out of its own; the connect time-out bounds a stuck peer.
    client.set_write_timeout(settings.connectTimeoutSec, 0);
    client.set_keep_alive(false);
    client.set_follow_location(false);
    client.set_compress(false);
    client.set_decompress(false);
    client.set_tcp_nodelay(true);
}

HttpTransport::~HttpTransport() = default;

bool HttpTransport::Get(const std::string& path, HttpAnswer& answer) {
    return Send("GET", path, {}, {}, answer);
}

bool HttpTransport::Post(const std::string& path, const std::string& body,
                         const std::string& contentType, HttpAnswer& answer) {
    return Send("POST", path, body, contentType, answer);
}

bool HttpTransport::Send(const std::string& method, const std::string& path,
                         const std::string& body, const std::string& contentType,
                         HttpAnswer& answer) {
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.body = body;
    request.set_header("Accept", "*/*");
    request.set_header("User-Agent", "cpp-httplib/0.5");
    if (!contentType.empty()) {
        request.set_header("Content-Type", contentType);
    }
    // Seen before the body is read: a compressed answer is refused outright.
    request.response_handler = [](const httplib::Response& response) { return !IsGzip(response); };
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    if (!m_impl->client.send(request, response, error)) {
        return false;
    }
    answer.status = response.status;
    answer.body = std::move(response.body);
    return true;
}

}  // namespace zotp
