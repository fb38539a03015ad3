/*
 * Carries out HTTP/1.1 requests over TLS, one new connection for each, with deadlines on its
 * socket waits. Get, Post and GetStreamed describe the request as an Impl::Call, and Exchange runs
 * it: check the settings, connect and shake hands, write the request, then feed what arrives to an
 * HttpAnswerReader until that says Done or Failed. The reader calls back into Exchange for the
 * head and each body piece, which is where a caller can refuse. The TLS context is built on first
 * use and shared by the transport's later calls, while each connection belongs to one Exchange and
 * is released when that returns.
 */
#include "net/HttpTransport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <mutex>

#include "net/HttpAnswerReader.h"
#include "trace/TraceLog.h"

namespace zotp {
namespace {

using Clock = std::chrono::steady_clock;

// The request line and headers are those the server has always seen from this client,
// byte for byte, in this order.
const char kUserAgent[] = "cpp-httplib/0.5";

// A store holding only the first certificate of the PEM text; empty when it has none,
// so nothing is trusted.
X509_STORE* MakeAnchorStore(const std::string& pem) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
        return nullptr;
    }
    // The BIO reads the text in place without a copy, so pem must outlive it; it is freed before
    // this function returns.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* anchor = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    if (anchor != nullptr) {
        // The store takes its own reference to the certificate, so ours is released right after.
        X509_STORE_add_cert(store, anchor);
        X509_free(anchor);
    } else {
        TraceLog("trust anchor: no certificate parses; no server is trusted");
    }
    BIO_free(bio);
    // A failed parse leaves entries in the thread's OpenSSL error queue, which a later
    // SSL_get_error could mistake for its own.
    ERR_clear_error();
    return store;
}

// The one TLS setup of a transport: the anchor is its whole trust store (OpenSSL's
// default locations are never loaded) and the chain is checked during the handshake, so
// no request byte reaches an unchecked peer.
SSL_CTX* MakeContext(const std::string& anchorPem) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    X509_STORE* store = ctx != nullptr ? MakeAnchorStore(anchorPem) : nullptr;
    if (store == nullptr) {
        // Reached when either the context or the store failed; SSL_CTX_free accepts null.
        SSL_CTX_free(ctx);
        return nullptr;
    }
    // The context takes over the store here, so it must not be freed separately.
    SSL_CTX_set_cert_store(ctx, store);
    // With SSL_VERIFY_PEER a client handshake fails when the chain does not verify, so an empty
    // store means no connection at all.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // A server that closes without a close-notify ends an answer that runs to the close,
    // as it always has.
    SSL_CTX_set_options(
        ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    return ctx;
}

bool IsAddress(const std::string& host) {
    // An in6_addr is large enough for either family, so one buffer serves both tries; its content
    // is not used.
    in6_addr buffer{};
    return inet_pton(AF_INET, host.c_str(), &buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &buffer) == 1;
}

// Waits until fd is ready for `events` (or has an error to report) or `until` passes.
bool WaitUntil(int fd, short events, Clock::time_point until) {
    for (;;) {
        // Worked out again on each turn, so a signal that interrupts poll does not lengthen the
        // wait. Less than a millisecond counts as passed.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        // poll takes an int, so a longer wait is cut to INT_MAX and the loop goes round for the
        // rest.
        const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        // Also true for an error or hang-up on the socket; the caller's next step on it then finds
        // out which.
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

// A non-blocking TCP connection to the first address of host that takes it.
int ConnectBefore(const std::string& host, int port, Clock::time_point until) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) {
        return -1;
    }
    int connected = -1;
    // Addresses are tried in the resolver's order and share one point in time, so a slow one
    // leaves less for those after it.
    for (addrinfo* a = list; a != nullptr && connected < 0; a = a->ai_next) {
        const int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        // Small requests must not wait for delayed acknowledgements.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        int rc = connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect normally reports EINPROGRESS, and the socket turns writable on
        // success and failure alike. SO_ERROR tells the two apart.
        if (rc != 0 && errno == EINPROGRESS && WaitUntil(fd, POLLOUT, until)) {
            int error = 0;
            socklen_t length = sizeof(error);
            rc =
                (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) ? 0 : -1;
        }
        if (rc == 0) {
            connected = fd;
        } else {
            close(fd);
        }
    }
    freeaddrinfo(list);
    return connected;
}

// Spaces, '+', line breaks and bytes beyond ASCII are sent percent-encoded.
std::string EncodePath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        // '%' is left alone, so a path that is already encoded is not encoded twice: "/a b%20c"
        // becomes "/a%20b%20c", and '+' becomes "%2B".
        if (c == ' ' || c == '+' || c == '\r' || c == '\n' || c >= 0x80) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string HostHeader(const std::string& host, int port) {
    if (port == 443) {
        return host;
    }
    // An IPv6 host gets its brackets back, so that the port's colon can be told from those of the
    // address.
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return name + ":" + std::to_string(port);
}

// A header value or name may not break the request into further lines.
bool IsOneLine(const std::string& text) {
    return text.find_first_of("\r\n") == std::string::npos;
}

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// Builds the whole request as one text, body included. Extra headers are written as given, so
// Exchange checks them for line breaks first. "Connection: close" fits the one connection per
// request.
std::string RequestText(const std::string& method, const std::string& path, const std::string& host,
                        int port, const std::string& body, const std::string& contentType,
                        const HeaderLines& extra) {
    std::string text = method + " " + EncodePath(path) + " HTTP/1.1\r\n";
    text += "Accept: */*\r\nConnection: close\r\n";
    for (const auto& [name, value] : extra) {
        text += name + ": " + value + "\r\n";
    }
    // A POST states its length even when the body is empty, so the server knows where the request
    // ends.
    if (method == "POST") {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    if (!contentType.empty()) {
        text += "Content-Type: " + contentType + "\r\n";
    }
    text += "Host: " + HostHeader(host, port) + "\r\n";
    text += std::string("User-Agent: ") + kUserAgent + "\r\n\r\n";
    text += body;
    return text;
}

bool IsGzip(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value == "gzip";
}

// One TLS connection, every step of it bounded by a point in time.
class TlsConnection {
public:
    TlsConnection() = default;
    ~TlsConnection() {
        if (m_ssl != nullptr) {
            // OpenSSL forbids SSL_shutdown after a fatal error, so it is tried only once Exchange
            // has seen a complete answer.
            if (m_clean) {
                SSL_shutdown(m_ssl);  // one try: a close-notify, never a wait
            }
            SSL_free(m_ssl);
        }
        // SSL_set_fd leaves the socket's ownership with us, so it is closed here, after the SSL
        // object that uses it.
        if (m_fd >= 0) {
            close(m_fd);
        }
        ERR_clear_error();
    }
    // A copy would free the same SSL object and close the same descriptor twice.
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    bool Open(SSL_CTX* ctx, const std::string& host, int port, Clock::time_point until) {
        m_fd = ConnectBefore(host, port, until);
        // Steps that fail part way just return; the destructor releases whatever was opened by
        // then.
        if (m_fd < 0 || (m_ssl = SSL_new(ctx)) == nullptr || SSL_set_fd(m_ssl, m_fd) != 1) {
            return false;
        }
        // The name or address the certificate must carry is part of the handshake's check.
        if (IsAddress(host)) {
            // An address is matched against the certificate's IP entries and sent without a server
            // name, since that extension carries host names only.
            if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host.c_str()) != 1) {
                return false;
            }
        } else if (SSL_set_tlsext_host_name(m_ssl, host.c_str()) != 1 ||
                   SSL_set1_host(m_ssl, host.c_str()) != 1) {
            return false;
        }
        // The host check must be set before this call, as the handshake is what applies it.
        if (Drive(until, [this] { return SSL_connect(m_ssl); }) <= 0) {
            return false;
        }
        return SSL_get_verify_result(m_ssl) == X509_V_OK;
    }

    bool Write(const std::string& data, Clock::time_point until) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            // SSL_write takes an int length, so large data goes out in pieces of at most 1 MiB.
            const int chunk = static_cast<int>(std::min<std::size_t>(data.size() - sent, 1 << 20));
            // OpenSSL wants an interrupted write repeated with the same buffer and length. The
            // step keeps both, because sent moves only after it succeeds.
            const int n = Drive(until, [&] { return SSL_write(m_ssl, data.data() + sent, chunk); });
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Bytes read (> 0), 0 when the server has closed, -1 on failure or when `until` passed.
    int Read(char* buffer, int size, Clock::time_point until) {
        const int n = Drive(until, [&] { return SSL_read(m_ssl, buffer, size); });
        if (n > 0) {
            return n;
        }
        // SSL_ERROR_ZERO_RETURN stands for a close-notify and, through the option set in
        // MakeContext, for a bare end of the connection too. Whether the answer was complete by
        // then is for the reader to say.
        return m_lastError == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }

    // To be called only when the answer is complete; it lets the destructor send a close-notify.
    void MarkClean() { m_clean = true; }

private:
    // Repeats a non-blocking TLS step, waiting on the socket as OpenSSL asks, until it
    // succeeds, fails or the time is up.
    template <typename Step>
    int Drive(Clock::time_point until, Step step) {
        for (;;) {
            // SSL_get_error also looks at the thread's error queue, so old entries must go before
            // each step.
            ERR_clear_error();
            const int r = step();
            if (r > 0) {
                return r;
            }
            m_lastError = SSL_get_error(m_ssl, r);
            short events = 0;
            // The direction comes from OpenSSL, not from the step: a read may need to write first,
            // and a write to read.
            if (m_lastError == SSL_ERROR_WANT_READ) {
                events = POLLIN;
            } else if (m_lastError == SSL_ERROR_WANT_WRITE) {
                events = POLLOUT;
            } else {
                return r;
            }
            if (!WaitUntil(m_fd, events, until)) {
                // Replaces the "want" code, so that a time-out is left behind as a failure.
                m_lastError = SSL_ERROR_SYSCALL;
                return -1;
            }
        }
    }

    int m_fd = -1;
    SSL* m_ssl = nullptr;
    int m_lastError = SSL_ERROR_NONE;
    bool m_clean = false;
};

}  // namespace

struct HttpTransport::Impl {
    explicit Impl(const HttpSettings& s) : settings(s) {}
    // If no request ever asked for the context, ctx is still null, which SSL_CTX_free accepts.
    ~Impl() { SSL_CTX_free(ctx); }

    SSL_CTX* Context() {
        // Calls from several threads get one context between them. A failure sticks as well: ctx
        // stays null, and each later request ends as kNoAnswer.
        std::call_once(tlsOnce, [this] { ctx = MakeContext(settings.trustAnchorPem); });
        return ctx;
    }

    // One request with its limits and callbacks. Exchange takes the deadline from here, but the
    // connect and read time-outs from the settings.
    struct Call {
        std::string method;
        std::string path;
        std::string body;
        std::string contentType;
        HeaderLines headers;
        std::uint64_t maxBody = 0;
        int deadlineSec = 0;
        std::function<bool(const HttpAnswerReader&)> onHead;
        HttpAnswerReader::BodySink onBody;
        std::function<void(std::uint64_t, std::int64_t)> onProgress;
    };
    HttpStreamResult Exchange(const Call& call, int& status);

    // The whole answer in memory, within the answer cap.
    bool Whole(const std::string& method, const std::string& path, const std::string& body,
               const std::string& contentType, HttpAnswer& answer) {
        // Gathered in locals and moved over at the end, so a failed request leaves the caller's
        // answer untouched.
        std::string received;
        std::string date;
        int status = 0;
        Call call;
        call.method = method;
        call.path = path;
        call.body = body;
        call.contentType = contentType;
        call.maxBody = settings.maxAnswerBytes;
        call.deadlineSec = settings.deadlineSec;
        // The status is not judged here: a 404 with a readable body still counts as an answer, and
        // Whole returns true for it.
        call.onHead = [&date](const HttpAnswerReader& head) {
            date = head.Header("Date");
            return !IsGzip(head.Header("Content-Encoding"));
        };
        call.onBody = [&received](const char* data, std::size_t size) {
            received.append(data, size);
            return true;
        };
        if (Exchange(call, status) != HttpStreamResult::kAnswered) {
            return false;
        }
        answer.status = status;
        answer.body = std::move(received);
        answer.date = std::move(date);
        return true;
    }

    // Constant after construction, so concurrent requests can read it without a lock.
    const HttpSettings settings;
    std::once_flag tlsOnce;
    SSL_CTX* ctx = nullptr;
};

HttpStreamResult HttpTransport::Impl::Exchange(const Call& call, int& status) {
    using std::chrono::seconds;
    const Clock::time_point start = Clock::now();
    const Clock::time_point until = start + seconds(std::max(call.deadlineSec, 0));
    // Connecting gets the shorter of the two limits: with a deadline of 10 s and a connect
    // time-out of 30 s, it has 10 s.
    const Clock::time_point connectUntil =
        std::min(until, start + seconds(std::max(settings.connectTimeoutSec, 0)));
    // Checked before any connection is made, so a request with a bad host, port or header costs no
    // network traffic.
    if (settings.host.empty() || settings.port < 1 || settings.port > 65535 ||
        !IsOneLine(settings.host) ||
        !std::all_of(call.headers.begin(), call.headers.end(), [](const auto& header) {
            return IsOneLine(header.first) && IsOneLine(header.second);
        })) {
        return HttpStreamResult::kNoAnswer;
    }
    SSL_CTX* tls = Context();
    TlsConnection connection;
    if (tls == nullptr || !connection.Open(tls, settings.host, settings.port, connectUntil) ||
        !connection.Write(RequestText(call.method, call.path, settings.host, settings.port,
                                      call.body, call.contentType, call.headers),
                          until)) {
        return HttpStreamResult::kNoAnswer;
    }
    // Seen before the body is read: a compressed answer is refused outright, and so is
    // whatever the caller's own check refuses.
    bool refused = false;
    // The reader says only Failed, whatever the cause. The callbacks therefore note in refused
    // when it was the caller who said no.
    HttpAnswerReader reader(
        call.maxBody,
        [&](const char* data, std::size_t size) {
            refused = !call.onBody(data, size);
            return !refused;
        },
        [&](const HttpAnswerReader& head) {
            // Set before the check, so the caller learns the status of a refused answer too.
            status = head.Status();
            if (call.onHead) {
                refused = !call.onHead(head);
                return !refused;
            }
            return !IsGzip(head.Header("Content-Encoding"));
        });
    char buffer[16 * 1024];
    for (;;) {
        // The read time-out starts anew with each read, so a slow but steady server is tolerated,
        // yet never past the overall deadline.
        const Clock::time_point readUntil =
            std::min(until, Clock::now() + seconds(std::max(settings.readTimeoutSec, 0)));
        const int n = connection.Read(buffer, sizeof(buffer), readUntil);
        if (n < 0) {
            return HttpStreamResult::kNoAnswer;
        }
        // Remembered so that progress is reported only when this read brought body bytes, not for
        // header lines or chunk framing.
        const std::uint64_t before = reader.BodyReceived();
        // A close by the server can be the proper end of an answer without a length, so the reader
        // decides what it means.
        const HttpAnswerReader::State state =
            n == 0 ? reader.Close() : reader.Feed(buffer, static_cast<std::size_t>(n));
        if (state == HttpAnswerReader::State::Failed) {
            // Tested before the cap, so the caller's own refusal is reported as such.
            if (refused) {
                return HttpStreamResult::kRefused;
            }
            return reader.PastCap() ? HttpStreamResult::kTooLarge : HttpStreamResult::kNoAnswer;
        }
        if (call.onProgress && reader.BodyReceived() != before) {
            call.onProgress(reader.BodyReceived(), reader.DeclaredLength());
        }
        // The loop ends as soon as the answer is complete, without waiting for the server to
        // close.
        if (state == HttpAnswerReader::State::Done) {
            connection.MarkClean();
            return HttpStreamResult::kAnswered;
        }
        // The connection is closed and the answer still incomplete; nothing more can arrive, so
        // reading on would be pointless.
        if (n == 0) {
            return HttpStreamResult::kNoAnswer;
        }
    }
}

// Ignoring SIGPIPE holds for the whole process and replaces a handler set earlier. A write to a
// closed connection then fails with an error, which Write returns as false.
HttpTransport::HttpTransport(const HttpSettings& settings)
    : m_impl(std::make_unique<Impl>(settings)) {
    // A server that closes early must end the request, not the process.
    std::signal(SIGPIPE, SIG_IGN);
}

// Defined here because Impl must be a complete type where the unique_ptr deletes it.
HttpTransport::~HttpTransport() = default;

bool HttpTransport::Get(const std::string& path, HttpAnswer& answer) {
    return m_impl->Whole("GET", path, {}, {}, answer);
}

bool HttpTransport::Post(const std::string& path, const std::string& body,
                         const std::string& contentType, HttpAnswer& answer) {
    return m_impl->Whole("POST", path, body, contentType, answer);
}

// Fills in a default for whatever the request leaves open, so Exchange can call onBody without
// testing it.
HttpStreamResult HttpTransport::GetStreamed(const std::string& path, const HttpStreamedGet& request,
                                            int& status) {
    Impl::Call call;
    call.method = "GET";
    call.path = path;
    call.headers = request.headers;
    call.maxBody = request.maxBodyBytes;
    // Zero or less means the caller set no deadline of its own, and the transport's applies.
    call.deadlineSec = request.deadlineSec > 0 ? request.deadlineSec : m_impl->settings.deadlineSec;
    // A caller's own onHead replaces this check entirely, so it must judge status and encoding
    // itself, as GetOnce in HttpDownload.cpp does.
    call.onHead = request.onHead ? request.onHead : [](const HttpAnswerReader& head) {
        return head.Status() == 200 && !IsGzip(head.Header("Content-Encoding"));
    };
    call.onBody = request.onBody ? request.onBody : [](const char*, std::size_t) { return true; };
    call.onProgress = request.onProgress;
    return m_impl->Exchange(call, status);
}

}  // namespace zotp
