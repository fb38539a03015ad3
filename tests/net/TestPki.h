// Certificates made on the fly for loopback TLS tests: a root of our own, and server
// certificates signed by it for the names and validity a test needs.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace zotp::test {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};

struct KeyAndCert {
    std::unique_ptr<EVP_PKEY, PkeyFree> key;
    std::unique_ptr<X509, X509Free> cert;

    std::string CertPem() const;
};

// A self-signed root with the CA flag.
KeyAndCert MakeRoot(const std::string& commonName);

// A CA certificate signed by issuer, as the intermediates of public server chains are.
KeyAndCert MakeIntermediate(const KeyAndCert& issuer, const std::string& commonName);

// A server certificate signed by issuer. altNames is an OpenSSL subjectAltName value
// ("DNS:localhost,IP:127.0.0.1"; empty: none). Validity runs from now+fromSeconds to
// now+toSeconds.
KeyAndCert MakeServerCert(const KeyAndCert& issuer, const std::string& commonName,
                          const std::string& altNames, long fromSeconds = -3600,
                          long toSeconds = 86400);

}  // namespace zotp::test
