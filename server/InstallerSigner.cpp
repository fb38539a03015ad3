/*
 * Builds a signed installer as one file: the payload, a short text statement, a detached CMS
 * signature in DER over both, and a 32-byte trailer. The trailer holds the lengths, so a reader
 * starts at the end of the file and works back to each part. The file-based entry point loads the
 * PEM certificate and key, then hands over to the in-memory one.
 */
#include "InstallerSigner.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace zotp::devserver {

namespace {

constexpr char kMagic[] = "ZOTPINS1";
constexpr std::uint32_t kLayoutVersion = 1;

// Writes the lowest bytes of value, highest first: 300 in 4 bytes gives 00 00 01 2C. Higher bits
// are dropped silently, and bytes must not exceed 8.
void PutBigEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct CmsFree {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// Accepts 1 to 8 parts of 1 to 9 digits: "1.20.3" passes, while "", "1..2" and "1." fail on an
// empty part.
bool IsDottedVersion(const std::string& text) {
    int parts = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c == '.') {
            if (digits == 0)
                return false;
            ++parts;
            digits = 0;
        } else if (c >= '0' && c <= '9' && ++digits <= 9) {
            continue;
        } else {
            return false;
        }
    }
    // The last part has no dot after it, hence the + 1.
    return digits > 0 && parts + 1 <= 8;
}

bool SignInstaller(const std::string& payload, const std::string& version, X509* cert,
                   EVP_PKEY* key, STACK_OF(X509) * chain, std::string& signedFile,
                   std::string& error) {
    if (!IsDottedVersion(version)) {
        error = "not a dotted version: " + version;
        return false;
    }
    // The version check above keeps line breaks out, so a version cannot add lines to the signed
    // statement.
    const std::string statement = "zotp-installer\nversion=" + version +
                                  "\npayload-length=" + std::to_string(payload.size()) + "\n";
    const std::string content = payload + statement;
    if (content.size() > static_cast<std::size_t>(INT_MAX)) {
        error = "installer too large";
        return false;
    }
    // The BIO reads content in place without copying, so content must outlive it; its length is an
    // int, hence the limit above.
    std::unique_ptr<BIO, BioFree> in(
        BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // CMS_BINARY stops line-ending translation, which would change the signed bytes; CMS_DETACHED
    // keeps the content out of the signature.
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
        in ? CMS_sign(cert, key, chain, in.get(), CMS_BINARY | CMS_DETACHED) : nullptr);
    std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
    if (!cms || !out || i2d_CMS_bio(out.get(), cms.get()) != 1) {
        ERR_clear_error();
        error = "cannot sign the installer";
        return false;
    }
    // Points into memory owned by out, so it is not freed here.
    char* der = nullptr;
    const long derSize = BIO_get_mem_data(out.get(), &der);
    signedFile = content;
    signedFile.append(der, static_cast<std::size_t>(derSize));
    // For 1000 payload bytes and version 1.2.3 the statement takes 49 bytes, so the signature
    // starts at offset 1049. The trailer itself is not signed.
    PutBigEndian(signedFile, payload.size(), 8);
    PutBigEndian(signedFile, statement.size(), 4);
    PutBigEndian(signedFile, static_cast<std::uint64_t>(derSize), 4);
    PutBigEndian(signedFile, kLayoutVersion, 4);
    PutBigEndian(signedFile, 0, 4);
    signedFile.append(kMagic, 8);
    return true;
}

bool SignInstallerWithFiles(const std::string& payload, const std::string& version,
                            const std::filesystem::path& certPem,
                            const std::filesystem::path& keyPem, std::string& signedFile,
                            std::string& error) {
    std::unique_ptr<FILE, FileClose> certFile(std::fopen(certPem.c_str(), "r"));
    std::unique_ptr<FILE, FileClose> keyFile(std::fopen(keyPem.c_str(), "r"));
    X509* cert = certFile ? PEM_read_X509(certFile.get(), nullptr, nullptr, nullptr) : nullptr;
    EVP_PKEY* key =
        keyFile ? PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr) : nullptr;
    bool ok = false;
    if (cert == nullptr || key == nullptr) {
        ERR_clear_error();
        error = "cannot read the code-signing certificate or key";
    } else {
        // With no chain, the signature carries only the signing certificate.
        ok = SignInstaller(payload, version, cert, key, nullptr, signedFile, error);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace zotp::devserver
