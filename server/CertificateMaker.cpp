/*
 * Builds two separate certificate chains with OpenSSL and writes them as PEM files, one for TLS on
 * localhost and one for signing installers. Both public functions take the same path: make a CA
 * key and a leaf key, build a self-signed CA, sign the leaf with the CA key, then write the leaf
 * key and both certificates. The CA key lives only in a local smart pointer and is freed on
 * return. The builders report failure as an empty pointer, which the public functions turn into an
 * error text. Files are created exclusively, so an existing file fails the call instead of being
 * replaced.
 */
#include "CertificateMaker.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace zotp::devserver {

namespace {

// Lifetimes are in days and NewCert turns them into seconds: 3650 * 24 * 3600 = 315,360,000, which
// fits even a 32-bit long.
constexpr long kCaDays = 3650;
// Shorter than the CA's, so a leaf made in the same run expires before its issuer does.
constexpr long kServerDays = 825;

// These deleters let each early return below release whatever OpenSSL objects exist by then.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

KeyPtr NewKey() {
    return KeyPtr(EVP_EC_gen("P-256"));
}

// Builds one extension from OpenSSL's configuration text and appends it. The context names both
// certificates because the key identifiers are worked out from them: "hash" needs the subject's
// public key to be set already, and "keyid:always" needs the issuer to carry its own subject key
// identifier.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr)
        return false;
    // The certificate takes a copy, placed last because of -1, so ext must be freed here whether
    // or not this succeeds.
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Uses 127 random bits, so repeated runs get different serials without a stored counter. Clearing
// the top bit turns a first byte of 0xC3 into 0x43.
bool SetRandomSerial(X509* cert) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    bytes[0] &= 0x7F;  // a positive serial
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    bool ok = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
    BN_free(bn);
    return ok;
}

// Fills in what CA and leaf certificates share. The caller still has to set the issuer and
// extensions and then sign, in that order, because the signature covers everything set before it.
CertPtr NewCert(EVP_PKEY* key, const char* commonName, long days) {
    CertPtr cert(X509_new());
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    if (!cert || X509_set_version(cert.get(), 2) != 1 || !SetRandomSerial(cert.get()))
        return {};
    // Back-dated an hour so a slightly slow clock elsewhere on the machine still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Counted from now and not from the back-dated start, so the whole span is an hour longer than
    // days.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Zentrel development"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    if (X509_set_pubkey(cert.get(), key) != 1)
        return {};
    return cert;
}

// The certificate is its own issuer and is signed with its own key. pathlen:0 lets it sign leaf
// certificates but no further CA below it.
CertPtr MakeCa(EVP_PKEY* key, const char* commonName) {
    CertPtr cert = NewCert(key, commonName, kCaDays);
    if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1 ||
        !AddExtension(cert.get(), cert.get(), NID_basic_constraints,
                      "critical,CA:TRUE,pathlen:0") ||
        !AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(cert.get(), key, EVP_sha256()) == 0) {
        return {};
    }
    return cert;
}

// The issuer name must equal the CA's subject, and the signature must come from caKey, or clients
// cannot link the two. key only supplies the public half.
CertPtr MakeServerCert(EVP_PKEY* key, X509* ca, EVP_PKEY* caKey) {
    CertPtr cert = NewCert(key, "localhost", kServerDays);
    if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(ca)) != 1 ||
        !AddExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(cert.get(), ca, NID_key_usage, "critical,digitalSignature") ||
        !AddExtension(cert.get(), ca, NID_ext_key_usage, "serverAuth") ||
        !AddExtension(cert.get(), ca, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1") ||
        !AddExtension(cert.get(), ca, NID_subject_key_identifier, "hash") ||
        !AddExtension(cert.get(), ca, NID_authority_key_identifier, "keyid:always") ||
        X509_sign(cert.get(), caKey, EVP_sha256()) == 0) {
        return {};
    }
    return cert;
}

// Limited to codeSigning and given no host names, so it cannot stand in for the TLS server
// certificate.
CertPtr MakeCodeSigningCert(EVP_PKEY* key, X509* ca, EVP_PKEY* caKey) {
    CertPtr cert = NewCert(key, "Zentrel OTP development installer signing", kServerDays);
    if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(ca)) != 1 ||
        !AddExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(cert.get(), ca, NID_key_usage, "critical,digitalSignature") ||
        !AddExtension(cert.get(), ca, NID_ext_key_usage, "codeSigning") ||
        !AddExtension(cert.get(), ca, NID_subject_key_identifier, "hash") ||
        !AddExtension(cert.get(), ca, NID_authority_key_identifier, "keyid:always") ||
        X509_sign(cert.get(), caKey, EVP_sha256()) == 0) {
        return {};
    }
    return cert;
}

// Opens a new file with the given rights from the start (never wider, not even briefly).
FILE* CreateFile(const std::filesystem::path& path, mode_t mode) {
    // O_EXCL makes an existing file or symbolic link at this path an error, so a key never lands
    // in a file somebody else created.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return nullptr;
    ::fchmod(fd, mode);  // the umask may have narrowed it further; keep the intended rights
    FILE* file = ::fdopen(fd, "w");
    // A failed fdopen leaves the descriptor with us; after a successful one, fclose closes it.
    if (file == nullptr)
        ::close(fd);
    return file;
}

bool WriteCert(const std::filesystem::path& path, X509* cert) {
    FILE* file = CreateFile(path, 0644);
    if (file == nullptr)
        return false;
    bool ok = PEM_write_X509(file, cert) == 1;
    // fclose comes first so that it runs even after a failed write. Its result counts because
    // buffered bytes may reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

bool WriteKey(const std::filesystem::path& path, EVP_PKEY* key) {
    FILE* file = CreateFile(path, 0600);
    if (file == nullptr)
        return false;
    // Without a cipher the key is stored unencrypted, so it can be loaded without a passphrase;
    // the 0600 rights limit who can read it.
    bool ok = PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

bool MakeDevCertificates(const std::filesystem::path& dir, std::string& error) {
    KeyPtr caKey = NewKey();
    KeyPtr serverKey = NewKey();
    if (!caKey || !serverKey) {
        error = "cannot make keys";
        return false;
    }
    CertPtr ca = MakeCa(caKey.get(), "Zentrel OTP development CA");
    // The leaf needs the CA's subject and key identifier, so it is tried only when the CA was
    // made.
    CertPtr server = ca ? MakeServerCert(serverKey.get(), ca.get(), caKey.get()) : CertPtr();
    if (!ca || !server) {
        error = "cannot make certificates";
        return false;
    }
    if (!WriteKey(dir / kServerKeyFile, serverKey.get()) ||
        !WriteCert(dir / kServerCertFile, server.get()) || !WriteCert(dir / kCaFile, ca.get())) {
        error = "cannot write certificate files in " + dir.string();
        return false;
    }
    return true;
}

bool MakeCodeSigningCertificates(const std::filesystem::path& dir, std::string& error) {
    KeyPtr caKey = NewKey();
    KeyPtr signerKey = NewKey();
    if (!caKey || !signerKey) {
        error = "cannot make keys";
        return false;
    }
    CertPtr ca = MakeCa(caKey.get(), "Zentrel OTP development code-signing CA");
    CertPtr signer = ca ? MakeCodeSigningCert(signerKey.get(), ca.get(), caKey.get()) : CertPtr();
    if (!ca || !signer) {
        error = "cannot make code-signing certificates";
        return false;
    }
    if (!WriteKey(dir / kCodeSigningKeyFile, signerKey.get()) ||
        !WriteCert(dir / kCodeSigningCertFile, signer.get()) ||
        !WriteCert(dir / kCodeSigningCaFile, ca.get())) {
        error = "cannot write code-signing files in " + dir.string();
        return false;
    }
    return true;
}

}  // namespace zotp::devserver
