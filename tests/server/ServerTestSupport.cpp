#include "ServerTestSupport.h"

#include <httplib.h>
#include <jpeglib.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <memory>

namespace zotp::test {

namespace {

Json::Value ParseJson(const std::string& body) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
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

struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

}  // namespace

std::string FormEncode(const Fields& fields) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string body;
    for (const auto& [key, value] : fields) {
        if (!body.empty())
            body += '&';
        body += key + "=";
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
    out.resize(static_cast<std::size_t>(len) - pad);
    return out;
}

bool DecodeJpeg(const std::string& jpeg, int& width, int& height, int& components,
                std::vector<unsigned char>& pixels) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnJpegError;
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
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    components = info.output_components;
    pixels.assign(static_cast<std::size_t>(width) * height * components, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &pixels[static_cast<std::size_t>(info.output_scanline) * width * components];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace zotp::test
