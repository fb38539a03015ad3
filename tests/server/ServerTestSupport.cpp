/*
 * Gives the server tests their clients and reference results. HttpsGet and HttpsPost send a
 * verified request through httplib and turn the result into an HttpsAnswer. RawTlsExchange drives
 * a RawTlsConnection instead, reading between writes, to show how much of a body goes out before
 * the server answers. The digest, Base64 and JPEG functions call OpenSSL and libjpeg directly, so
 * a test can compare the server's output with theirs.
 */
#include "ServerTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <jpeglib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>

namespace zotp::test {

namespace {

Json::Value ParseJson(const std::string& body) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // A body that is not JSON gives a null value, whose members read as empty strings through
    // HttpsAnswer.
    if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors))
        return {};
    return root;
}

HttpsAnswer FromResult(const httplib::Result& result) {
    HttpsAnswer answer;
    if (!result)
        return answer;
    answer.status = result->status;
    answer.body = result->body;
    answer.json = ParseJson(result->body);
    return answer;
}

std::unique_ptr<httplib::SSLClient> Client(const std::string& host, int port,
                                           const std::filesystem::path& caPem) {
    auto client = std::make_unique<httplib::SSLClient>(host, port);
    client->set_ca_cert_path(caPem.c_str());
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(10, 0);
    client->set_read_timeout(10, 0);
    return client;
}

// base must stay the first member: libjpeg hands back a pointer to it, and OnJpegError casts that
// pointer to the whole struct.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg's own error_exit ends the process, and a replacement must not return, so this jumps back
// to the setjmp in DecodeJpeg.
void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// One TLS connection of the raw client; the socket is non-blocking after the handshake.
class RawTlsConnection {
public:
    explicit RawTlsConnection(int port) : m_ctx(SSL_CTX_new(TLS_client_method())) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        if (m_fd < 0 || m_ctx == nullptr ||
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            return;
        }
        m_ssl = SSL_new(m_ctx);
        SSL_set_fd(m_ssl, m_fd);
        // Bounds the blocking reads of the handshake at 10 s. The socket turns non-blocking only
        // afterwards, so that SSL_connect can finish in a single call.
        const timeval limit{10, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        m_ready = SSL_connect(m_ssl) == 1 && ::fcntl(m_fd, F_SETFL, O_NONBLOCK) == 0;
    }
    ~RawTlsConnection() {
        if (m_ssl != nullptr)
            SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawTlsConnection(const RawTlsConnection&) = delete;
    RawTlsConnection& operator=(const RawTlsConnection&) = delete;

    bool Ready() const { return m_ready; }

    // Reads what has arrived: false once the connection is closed or broken.
    bool ReadAvailable(std::string& into) {
        char buffer[4096];
        // Reads until OpenSSL wants more from the socket. Stopping earlier could leave decrypted
        // bytes inside OpenSSL, which poll on the socket does not report. Bytes read before a
        // close stay in into even when the result is false.
        for (;;) {
            const int n = SSL_read(m_ssl, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            return SSL_get_error(m_ssl, n) == SSL_ERROR_WANT_READ;
        }
    }

    // Writes piece whole, reading what arrives meanwhile; false when the server has
    // answered (into has its header), closed, or neither read nor wrote for 10 s.
    bool Write(const std::string& piece, std::string& into) {
        for (;;) {
            // Looks for an answer before each attempt, so an early refusal such as 413 stops the
            // sending.
            if (!ReadAvailable(into) || into.find("\r\n\r\n") != std::string::npos)
                return false;
            // Without partial writes, OpenSSL's default, n > 0 means the whole piece went out. A
            // retry must repeat the same buffer and length, as it does here. piece must not be
            // empty, since 0 is no success.
            const int n = SSL_write(m_ssl, piece.data(), static_cast<int>(piece.size()));
            if (n > 0)
                return true;
            const int error = SSL_get_error(m_ssl, n);
            if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ)
                return false;
            // Waits for both directions: room to write, or an answer that ends the sending.
            pollfd wait{m_fd, static_cast<short>(POLLIN | POLLOUT), 0};
            if (::poll(&wait, 1, 10000) <= 0)
                return false;
        }
    }

    // Waits (at most 10 s without news) until the answer's header is in.
    void ReadAnswer(std::string& into) {
        while (into.find("\r\n\r\n") == std::string::npos && ReadAvailable(into)) {
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, 10000) <= 0)
                return;
        }
    }

    // Sends the closing alert without waiting for the server's, so ReadAnswer can still read the
    // answer.
    void Close() { SSL_shutdown(m_ssl); }

private:
    int m_fd = -1;
    SSL_CTX* m_ctx;
    SSL* m_ssl = nullptr;
    bool m_ready = false;
};

int StatusOf(const std::string& answer) {
    // "HTTP/1.1 413 ..."
    if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12)
        return 0;
    // The code starts at offset 9, after "HTTP/1.1 ", and takes three characters, hence the
    // minimum length of 12.
    return std::atoi(answer.substr(9, 3).c_str());
}

}  // namespace

RawAnswer RawTlsExchange(int port, const std::string& head, const BodyPieces& pieces,
                         bool endByClosing) {
    // A server that stops reading may reset the connection under a write.
    std::signal(SIGPIPE, SIG_IGN);
    RawAnswer answer;
    RawTlsConnection connection(port);
    if (!connection.Ready())
        return answer;
    std::string received;
    bool sending = connection.Write(head, received);
    std::string piece;
    // Once a write fails, pieces is not called again. A piece counts when OpenSSL has handed it to
    // the socket, so the total can include bytes still in the socket buffers; head is not counted.
    while (sending && pieces(piece)) {
        sending = connection.Write(piece, received);
        if (sending)
            answer.bodyBytesSent += piece.size();
    }
    if (sending && endByClosing)
        connection.Close();
    connection.ReadAnswer(received);
    answer.status = StatusOf(received);
    return answer;
}

std::uint64_t PeakMemoryKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "VmHWM:   5120 kB": 6 skips the label, and strtoull skips the blanks
        // and stops at the unit.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

void ResetPeakMemory() {
    // The temporary stream is flushed and closed at the end of this statement, so the reset is
    // done on return. A failed write goes unreported.
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string FormEncode(const Fields& fields) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string body;
    for (const auto& [key, value] : fields) {
        if (!body.empty())
            body += '&';
        // Keys go in unencoded, so they must hold plain characters only.
        body += key + "=";
        // unsigned char keeps c >> 4 within 0 to 15 for bytes of 0x80 and above: 0xC3 gives %C3. A
        // space gives %20, not a plus sign.
        for (unsigned char c : value) {
            if (std::isalnum(c) != 0 || c == '.') {
                body += static_cast<char>(c);
            } else {
                body += '%';
                body += kHex[c >> 4];
                body += kHex[c & 0x0F];
            }
        }
    }
    return body;
}

HttpsAnswer HttpsGet(const std::string& host, int port, const std::filesystem::path& caPem,
                     const std::string& path) {
    return FromResult(Client(host, port, caPem)->Get(path.c_str()));
}

HttpsAnswer HttpsPost(const std::string& host, int port, const std::filesystem::path& caPem,
                      const std::string& path, const std::string& body) {
    return FromResult(
        Client(host, port, caPem)->Post(path.c_str(), body, "application/x-www-form-urlencoded"));
}

std::string OpensslHex(const unsigned char* bytes, std::size_t size) {
    std::string out;
    char pair[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        out += pair;
    }
    return out;
}

std::string OpensslMd5Hex8(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    // size stays 0 if the MD5 call fails, which gives an empty text instead of uninitialised
    // bytes. Four bytes make the eight characters.
    return size == 16 ? OpensslHex(digest, 4) : std::string();
}

std::string OpensslTokenKey(const std::string& login, const std::string& deviceId,
                            const std::string& seed) {
    std::string joined = login + deviceId + seed;
    for (char& c : joined) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    }
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    // Keeps 16 of the 20 SHA-1 bytes, which make 32 hex digits.
    return OpensslHex(digest, 16);
}

std::string OpensslBase64Decode(const std::string& text) {
    std::string out(text.size(), '\0');
    int len = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                              reinterpret_cast<const unsigned char*>(text.data()),
                              static_cast<int>(text.size()));
    if (len < 0)
        return {};
    // EVP_DecodeBlock counts the padding as zero bytes; drop them.
    std::size_t pad = 0;
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it)
        ++pad;
    // Zg== decodes to 3 bytes, of which 2 are padding, so 1 is left.
    out.resize(static_cast<std::size_t>(len) - pad);
    return out;
}

bool DecodeJpeg(const std::string& jpeg, int& width, int& height, int& components,
                std::vector<unsigned char>& pixels) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnJpegError;
    // Set before jpeg_create_decompress, since that call can fail too; info is zeroed, so
    // destroying it is harmless even then. Declare no object with a destructor below this, because
    // longjmp would skip it. An empty input also ends here.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    // The output sizes are valid only after jpeg_start_decompress.
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    components = info.output_components;
    pixels.assign(static_cast<std::size_t>(width) * height * components, 0);
    while (info.output_scanline < info.output_height) {
        // Row y starts at y * width * components. jpeg_read_scanlines moves output_scanline on,
        // which ends the loop; jpeg_finish_decompress needs every row read.
        JSAMPROW row = &pixels[static_cast<std::size_t>(info.output_scanline) * width * components];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace zotp::test
