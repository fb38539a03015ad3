/*
 * Tests the way to the OTP server stage by stage: settings, name lookup, TCP connection, TLS, then
 * version and clock. CheckServer drives it and stops when one of the first four fails, since the
 * next needs its result; the version and clock checks are then listed as not checked. The socket
 * made by ConnectAny is handed to CheckTls, which closes it. CheckVersion and CheckClock make
 * their own requests through the program's HTTP classes and do not depend on each other.
 */
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "cli/Doctor.h"
#include "crypto/Encoding.h"
#include "deploy/DeploymentSettings.h"
#include "net/HttpTransport.h"
#include "net/HttpUtil.h"
#include "otp/ClockTrust.h"
#include "storage/DataFolders.h"
#include "update/VersionRules.h"

namespace zotp::cli {
namespace {

// Limit for one wait, not for the whole check: it applies to each address's connection attempt and
// to each blocking read or write of the handshake.
constexpr int kTimeoutMs = 5000;
constexpr long kExpiryWarningDays = 30;

// These deleters let unique_ptr free the C objects on whichever return is taken; it does not call
// them for null.
struct AddrInfoFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};

// Owns one descriptor, with -1 for none. It cannot be copied, since two owners would close the
// same number twice, and the second close could hit a descriptor opened in the meantime.
class Socket {
public:
    explicit Socket(int fd = -1) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

std::string Endpoint(const DeploymentSettings& s) {
    // A colon in the host marks an IPv6 address, which needs brackets to set off the port: ::1
    // with port 443 becomes [::1]:443.
    const bool v6 = s.serverHost.find(':') != std::string::npos;
    return (v6 ? "[" + s.serverHost + "]" : s.serverHost) + ":" + std::to_string(s.serverPort);
}

// A connected socket to one of the addresses, or -1 with the last error in error.
int ConnectAny(const addrinfo* list, int& error) {
    // Returned as it stands if the list is empty; otherwise the last address tried decides the
    // error.
    error = ETIMEDOUT;
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and poll can bound the wait. The wrapper
        // closes the descriptor on each continue below.
        Socket fd(
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (fd.get() < 0) {
            error = errno;
            continue;
        }
        // EINPROGRESS is the normal answer of a non-blocking connect; any other error is final for
        // this address.
        if (connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            error = errno;
            continue;
        }
        pollfd p{fd.get(), POLLOUT, 0};
        if (poll(&p, 1, kTimeoutMs) != 1) {
            error = ETIMEDOUT;
            continue;
        }
        int soError = 0;
        socklen_t length = sizeof soError;
        // Writable means only that the attempt is over. SO_ERROR tells how it ended, for instance
        // 0 for success or ECONNREFUSED.
        getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &soError, &length);
        if (soError != 0) {
            error = soError;
            continue;
        }
        // Blocking again, with bounded waits, for the handshake.
        const timeval timeout{kTimeoutMs / 1000, 0};
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        // Setting the flags to 0 clears O_NONBLOCK; otherwise SSL_connect could return before the
        // handshake is done.
        fcntl(fd.get(), F_SETFL, 0);
        return fd.release();
    }
    return -1;
}

std::string SubjectOf(X509* cert) {
    char text[512] = {0};
    X509_NAME_oneline(X509_get_subject_name(cert), text, sizeof text);
    return text;
}

// Days from now to the certificate's end (negative once it has passed).
long DaysLeft(X509* cert) {
    int days = 0;
    int seconds = 0;
    // Null as the start means the current time. Days are whole and cut toward zero: 29 days and 23
    // hours give 29, and 5 hours past the end give 0.
    if (ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert)) != 1) {
        return 0;
    }
    return days;
}

bool LoadAnchor(SSL_CTX* ctx, const std::string& pem) {
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    bool any = false;
    while (in != nullptr) {
        // Each call reads the next certificate, so a bundle of several works, and the loop ends
        // when no further one can be read. One certificate accepted by the store is enough.
        X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
        if (cert == nullptr) {
            break;
        }
        any = X509_STORE_add_cert(store, cert) == 1 || any;
        X509_free(cert);
    }
    BIO_free(in);
    // Running out of PEM data leaves an error in OpenSSL's queue. Left there, CheckTls would print
    // it as the reason for a failed handshake.
    ERR_clear_error();
    return any;
}

DoctorCheck TlsVerdict(long verify, X509* cert, const DeploymentSettings& s) {
    DoctorCheck c;
    c.check = "server TLS";
    const long days = DaysLeft(cert);
    const std::string subject = SubjectOf(cert);
    switch (verify) {
        case X509_V_OK:
            c.detail = subject + ", trusted through the configured anchor, expires in " +
                       std::to_string(days) + " days";
            // 29 days left gives a warning, 30 does not. CheckTls still returns true for a
            // warning, so the later checks run.
            if (days < kExpiryWarningDays) {
                c.status = DoctorStatus::Warning;
                c.hint =
                    "The server's certificate expires soon: its administrator must renew "
                    "it before then, or no PC reaches the server.";
            }
            return c;
        case X509_V_ERR_CERT_HAS_EXPIRED:
            c.status = DoctorStatus::Failed;
            // days is negative once the end has passed, so the sign is turned: -3 is printed as 3
            // days ago.
            c.detail = subject + " expired " + std::to_string(-days) + " days ago";
            c.hint =
                "The server's administrator must renew its certificate (or this PC's "
                "clock is far off: see the clock check).";
            return c;
        case X509_V_ERR_CERT_NOT_YET_VALID:
            c.status = DoctorStatus::Failed;
            c.detail = subject + " is not valid yet";
            c.hint = "Set this PC's clock right (timedatectl set-ntp true).";
            return c;
        case X509_V_ERR_HOSTNAME_MISMATCH:
            c.status = DoctorStatus::Failed;
            c.detail = subject + " is not a certificate for " + s.serverHost;
            c.hint = "The server setting must name the host its certificate is made for.";
            return c;
        default:
            c.status = DoctorStatus::Failed;
            c.detail = subject + " is not trusted through the configured anchor (" +
                       X509_verify_cert_error_string(verify) + ")";
            c.hint =
                "trust-anchor must name the PEM file of the CA that issued the server's "
                "certificate.";
            return c;
    }
}

// The TLS handshake with only the configured anchor; true when the server is trusted.
bool CheckTls(int fd, const DeploymentSettings& s, std::vector<DoctorCheck>& out) {
    // fd belongs to this function from here on. Each return closes it, because SSL_free does not
    // close a descriptor given through SSL_set_fd.
    DoctorCheck c;
    c.check = "server TLS";
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
    // No system certificates are loaded into ctx, so a server certified by a public CA still fails
    // unless the configured anchor vouches for it.
    if (!ctx || s.trustAnchorPem.empty() || !LoadAnchor(ctx.get(), s.trustAnchorPem)) {
        close(fd);
        c.status = DoctorStatus::Failed;
        c.detail = "no usable trust anchor";
        c.hint =
            "Set trust-anchor to the PEM file of the CA that issued the server's "
            "certificate.";
        out.push_back(c);
        return false;
    }
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // The handshake completes whatever the verdict, so the verdict can be told apart.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
    SSL_set_fd(ssl.get(), fd);
    // Makes OpenSSL compare the certificate with the host; without it a valid certificate for
    // another host would come out as X509_V_OK.
    SSL_set1_host(ssl.get(), s.serverHost.c_str());
    // Server name indication carries names, not addresses: only digits and dots means IPv4, a
    // colon means IPv6, and both are left out.
    if (s.serverHost.find_first_not_of("0123456789.") != std::string::npos &&
        s.serverHost.find(':') == std::string::npos) {
        SSL_set_tlsext_host_name(ssl.get(), s.serverHost.c_str());
    }
    const int connected = SSL_connect(ssl.get());
    // The certificate comes with its own reference, so it stays valid after ssl is freed and
    // TlsVerdict can still read it.
    std::unique_ptr<X509, X509Free> cert(connected == 1 ? SSL_get1_peer_certificate(ssl.get())
                                                        : nullptr);
    if (!cert) {
        char error[256] = {0};
        ERR_error_string_n(ERR_get_error(), error, sizeof error);
        ssl.reset();
        close(fd);
        c.status = DoctorStatus::Failed;
        c.detail = std::string("no TLS handshake with ") + Endpoint(s) + " (" + error + ")";
        c.hint = "The port must be the server's HTTPS port; check the server setting.";
        out.push_back(c);
        return false;
    }
    const long verify = SSL_get_verify_result(ssl.get());
    SSL_shutdown(ssl.get());
    ssl.reset();
    close(fd);
    out.push_back(TlsVerdict(verify, cert.get(), s));
    return verify == X509_V_OK;
}

void CheckVersion(const DeploymentSettings& s, std::vector<DoctorCheck>& out) {
    DoctorCheck c;
    c.check = "version check";
    // With updates off no version request goes out, and NotChecked leaves the exit status alone.
    if (s.updates == UpdatePolicy::Off) {
        c.status = DoctorStatus::NotChecked;
        c.detail = "updates are off: the server's version is not asked";
        out.push_back(c);
        return;
    }
    HttpUtil http(HttpSettingsFrom(s), s.clientKey);
    std::string newest;
    std::string url;
    const std::u16string result = http.GetVersion(newest, url);
    const std::string own = GetOwnFileVersion();
    if (result != u"OK") {
        c.status = DoctorStatus::Failed;
        c.detail = "the server refused: " + WideToUtf8(result);
        c.hint = "The server setting must name the company's OTP server.";
    } else if (IsNewerVersion(newest, own)) {
        c.status = DoctorStatus::Warning;
        c.detail = "the server offers " + newest + "; this is " + own;
        c.hint = s.updates == UpdatePolicy::Package
                     ? "Install the newer package with the system's package manager."
                     : "Open Upgrade in the tray menu to install it.";
    } else {
        c.detail =
            (newest.empty() ? "the server announces no version" : "the server offers " + newest) +
            "; this is " + own + ", up to date";
    }
    out.push_back(c);
}

void CheckClock(const DeploymentSettings& s, std::vector<DoctorCheck>& out) {
    DoctorCheck c;
    c.check = "clock";
    HttpTransport transport(HttpSettingsFrom(s));
    HttpAnswer answer;
    const std::int64_t before = static_cast<std::int64_t>(std::time(nullptr));
    const bool answered = transport.Get("/", answer);
    const std::int64_t after = static_cast<std::int64_t>(std::time(nullptr));
    // The server's date is compared with the middle of the request, which evens out the travel
    // time: sent at 100 and answered at 104 gives 102.
    const auto offset =
        answered ? ClockOffsetFromDate(answer.date, before + (after - before) / 2) : std::nullopt;
    if (!offset) {
        c.status = DoctorStatus::Warning;
        c.detail = "the server's answer carries no date to compare with";
        c.hint = "Compare this PC's clock with a time server (timedatectl).";
    } else if (IsClockTooFarOff(*offset)) {
        c.status = DoctorStatus::Warning;
        // A positive offset is worded as this PC being ahead, and the number is printed without
        // its sign: -90 becomes 90 s behind.
        c.detail = "this PC's clock is " + std::to_string(*offset > 0 ? *offset : -*offset) +
                   " s " + (*offset > 0 ? "ahead of" : "behind") + " the server's";
        c.hint =
            "Turn on time synchronisation (timedatectl set-ntp true): the server refuses "
            "codes from a clock that is off.";
    } else {
        c.detail = "within " + std::to_string(kClockToleranceSeconds) + " s of the server's (" +
                   std::to_string(*offset) + " s)";
    }
    out.push_back(c);
}

// Keeps both lines in the report when an earlier stage failed, so the reader sees that they were
// left out and why. The names must match those set in CheckVersion and CheckClock.
void NotCheckedAfter(const char* reason, std::vector<DoctorCheck>& out) {
    for (const char* check : {"version check", "clock"}) {
        out.push_back({DoctorStatus::NotChecked, check, reason, ""});
    }
}

}  // namespace

void CheckServer(const DeploymentSettings& s, std::vector<DoctorCheck>& out) {
    if (s.serverHost.empty() || s.serverPort <= 0) {
        out.push_back({DoctorStatus::Failed, "server", "no usable server setting",
                       "Set server to the OTP server's host (host or host:port)."});
        NotCheckedAfter("no server to ask", out);
        return;
    }
    addrinfo hints{};
    // Asks for IPv4 and IPv6 alike; the stream type below keeps the list from repeating each
    // address for other socket types.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int lookup =
        getaddrinfo(s.serverHost.c_str(), std::to_string(s.serverPort).c_str(), &hints, &found);
    std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    if (lookup != 0) {
        out.push_back({DoctorStatus::Failed, "server name",
                       "no address for " + s.serverHost + " (" + gai_strerror(lookup) + ")",
                       "Check the server setting and this PC's name service (DNS)."});
        NotCheckedAfter("the server's name has no address", out);
        return;
    }
    out.push_back({DoctorStatus::Ok, "server name", s.serverHost + " has an address", ""});
    int error = 0;
    const int fd = ConnectAny(list.get(), error);
    if (fd < 0) {
        out.push_back({DoctorStatus::Failed, "server connection",
                       "cannot connect to " + Endpoint(s) + " (" + std::strerror(error) + ")",
                       "The server is down, or a firewall or proxy blocks the port."});
        NotCheckedAfter("the server cannot be reached", out);
        return;
    }
    out.push_back(
        {DoctorStatus::Ok, "server connection", Endpoint(s) + " accepts connections", ""});
    // CheckTls has closed fd when it returns, so it must not be used or closed afterwards. A
    // server that is not trusted is asked nothing more.
    if (!CheckTls(fd, s, out)) {
        NotCheckedAfter("the server is not trusted", out);
        return;
    }
    CheckVersion(s, out);
    CheckClock(s, out);
}

}  // namespace zotp::cli
