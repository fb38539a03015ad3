/*
 * Builds throwaway P-256 certificates with OpenSSL, each paired with the private key it was made
 * for. The three makers share one path: a fresh key, a bare certificate around it, then issuer
 * name, extensions and last the signature. A chain grows by passing one result as the issuer of
 * the next, so a root must exist before anything it signs.
 */
#include "TestPki.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace zotp::test {
namespace {

std::unique_ptr<EVP_PKEY, PkeyFree> NewKey() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (key == nullptr) {
        throw std::runtime_error("key generation failed");
    }
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

// Turns an OpenSSL config-style value into an extension of cert. The context supplies both
// certificates because "hash" is computed from the subject's public key and "keyid" is copied from
// the issuer's subject key identifier, so cert needs its key first.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) {
        throw std::runtime_error("bad extension " + value);
    }
    // The certificate takes a copy, appended at the end (-1), so ext still has to be freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::unique_ptr<X509, X509Free> NewCert(EVP_PKEY* key, const std::string& commonName,
                                        long fromSeconds, long toSeconds) {
    // Shared by all certificates of the process and raised before use: the first gets 1001, the
    // next 1002.
    static long serial = 1000;
    std::unique_ptr<X509, X509Free> cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), toSeconds);
    X509_set_pubkey(cert.get(), key);
    // This is the certificate's own name object, so the entry added below needs no setting back.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return cert;
}

}  // namespace

std::string KeyAndCert::CertPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // data points into the BIO's memory, so the text is copied before the BIO is freed.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return pem;
}

KeyAndCert MakeRoot(const std::string& commonName) {
    KeyAndCert root;
    root.key = NewKey();
    root.cert = NewCert(root.key.get(), commonName, -86400, 10 * 86400);
    // Issuer equals subject, which makes the root self-issued.
    X509_set_issuer_name(root.cert.get(), X509_get_subject_name(root.cert.get()));
    AddExtension(root.cert.get(), root.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(root.cert.get(), root.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(root.cert.get(), root.cert.get(), NID_subject_key_identifier, "hash");
    // The signature covers names, dates and extensions, so it must come after all of them.
    X509_sign(root.cert.get(), root.key.get(), EVP_sha256());
    return root;
}

KeyAndCert MakeIntermediate(const KeyAndCert& issuer, const std::string& commonName) {
    KeyAndCert ca;
    ca.key = NewKey();
    ca.cert = NewCert(ca.key.get(), commonName, -86400, 10 * 86400);
    X509_set_issuer_name(ca.cert.get(), X509_get_subject_name(issuer.cert.get()));
    AddExtension(ca.cert.get(), issuer.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.cert.get(), issuer.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(ca.cert.get(), issuer.cert.get(), NID_subject_key_identifier, "hash");
    AddExtension(ca.cert.get(), issuer.cert.get(), NID_authority_key_identifier, "keyid");
    // Signed with the issuer's key, while the certificate carries the new key from ca.key.
    X509_sign(ca.cert.get(), issuer.key.get(), EVP_sha256());
    return ca;
}

KeyAndCert MakeServerCert(const KeyAndCert& issuer, const std::string& commonName,
                          const std::string& altNames, long fromSeconds, long toSeconds) {
    KeyAndCert leaf;
    leaf.key = NewKey();
    leaf.cert = NewCert(leaf.key.get(), commonName, fromSeconds, toSeconds);
    X509_set_issuer_name(leaf.cert.get(), X509_get_subject_name(issuer.cert.get()));
    AddExtension(leaf.cert.get(), issuer.cert.get(), NID_basic_constraints, "CA:FALSE");
    AddExtension(leaf.cert.get(), issuer.cert.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(leaf.cert.get(), issuer.cert.get(), NID_authority_key_identifier, "keyid");
    // With empty altNames the extension is left out, and the common name alone carries the
    // server's name.
    if (!altNames.empty()) {
        AddExtension(leaf.cert.get(), issuer.cert.get(), NID_subject_alt_name, altNames);
    }
    X509_sign(leaf.cert.get(), issuer.key.get(), EVP_sha256());
    return leaf;
}

}  // namespace zotp::test
