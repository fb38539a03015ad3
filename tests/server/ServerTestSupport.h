// Helpers of the development server's tests: an HTTPS client that trusts only the server's
// own CA, form bodies, independent digests and the oathtool oracle.
#pragma once

#include <json/json.h>

#include "support/TestSupport.h"

#include <cstdint>
#include <filesystem>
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
