// The OpenSSL functions the tray program calls, opened on first use: server requests and
// the installer check run on workers, so TLS is loaded there and never at start. A call the
// program adds elsewhere without a line here links OpenSSL at start again; the program's
// test of its needed libraries catches that.
#include "app/LazyOpenSsl.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "app/LazyLibrary.h"

using zotp::kCryptoLibrary;
using zotp::kSslLibrary;

// libssl: the TLS client.
ZOTP_LAZY_FUNCTION(kSslLibrary, const SSL_METHOD*, TLS_client_method, (void), ())
ZOTP_LAZY_FUNCTION(kSslLibrary, SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* method), (method))
ZOTP_LAZY_FUNCTION(kSslLibrary, void, SSL_CTX_free, (SSL_CTX * ctx), (ctx))
ZOTP_LAZY_FUNCTION(kSslLibrary, long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void* parg),
                   (ctx, cmd, larg, parg))
ZOTP_LAZY_FUNCTION(kSslLibrary, void, SSL_CTX_set_cert_store, (SSL_CTX * ctx, X509_STORE* store),
                   (ctx, store))
ZOTP_LAZY_FUNCTION(kSslLibrary, uint64_t, SSL_CTX_set_options, (SSL_CTX * ctx, uint64_t options),
                   (ctx, options))
ZOTP_LAZY_FUNCTION(kSslLibrary, void, SSL_CTX_set_verify,
                   (SSL_CTX * ctx, int mode, SSL_verify_cb callback), (ctx, mode, callback))
ZOTP_LAZY_FUNCTION(kSslLibrary, SSL*, SSL_new, (SSL_CTX * ctx), (ctx))
ZOTP_LAZY_FUNCTION(kSslLibrary, void, SSL_free, (SSL * ssl), (ssl))
ZOTP_LAZY_FUNCTION(kSslLibrary, long, SSL_ctrl, (SSL * ssl, int cmd, long larg, void* parg),
                   (ssl, cmd, larg, parg))
ZOTP_LAZY_FUNCTION(kSslLibrary, X509_VERIFY_PARAM*, SSL_get0_param, (SSL * ssl), (ssl))
ZOTP_LAZY_FUNCTION(kSslLibrary, int, SSL_set1_host, (SSL * ssl, const char* hostname),
                   (ssl, hostname))
ZOTP_LAZY_FUNCTION(kSslLibrary, int, SSL_set_fd, (SSL * ssl, int fd), (ssl, fd))
ZOTP_LAZY_FUNCTION(kSslLibrary, int, SSL_connect, (SSL * ssl), (ssl))
ZOTP_LAZY_FUNCTION(kSslLibrary, int, SSL_read, (SSL * ssl, void* buffer, int size),
                   (ssl, buffer, size))
ZOTP_LAZY_FUNCTION(kSslLibrary, int, SSL_write, (SSL * ssl, const void* buffer, int size),
                   (ssl, buffer, size))
ZOTP_LAZY_FUNCTION(kSslLibrary, int, SSL_shutdown, (SSL * ssl), (ssl))
ZOTP_LAZY_FUNCTION(kSslLibrary, int, SSL_get_error, (const SSL* ssl, int result), (ssl, result))
ZOTP_LAZY_FUNCTION(kSslLibrary, long, SSL_get_verify_result, (const SSL* ssl), (ssl))

// libcrypto: certificates, the CMS signature of the installer, random bytes, errors.
ZOTP_LAZY_FUNCTION(kCryptoLibrary, BIO*, BIO_new_mem_buf, (const void* data, int size),
                   (data, size))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, BIO_free, (BIO * bio), (bio))
// The installer's signed content is read through a BIO of its own from the sealed file.
using BioReadCallback = int (*)(BIO*, char*, int);
using BioControlCallback = long (*)(BIO*, int, long, void*);
// From here to BIO_set_init are the calls needed to build a custom BIO, in their order of use: a
// type index goes into BIO_meth_new, the callbacks are set on the method, BIO_new makes a BIO from
// it, and BIO_set_data attaches the state that the callbacks fetch with BIO_get_data. BIO_set_init
// must mark the BIO as ready, since OpenSSL refuses to read from one that is not initialised. A
// function without parameters is written as (void), (): the first group is its parameter list, the
// second the arguments forwarded. Each signature must match the OpenSSL header, or the two
// declarations conflict when compiled.
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, BIO_get_new_index, (void), ())
ZOTP_LAZY_FUNCTION(kCryptoLibrary, BIO_METHOD*, BIO_meth_new, (int type, const char* name),
                   (type, name))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, BIO_meth_set_read,
                   (BIO_METHOD * method, BioReadCallback read), (method, read))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, BIO_meth_set_ctrl,
                   (BIO_METHOD * method, BioControlCallback control), (method, control))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, BIO*, BIO_new, (const BIO_METHOD* method), (method))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, void, BIO_set_data, (BIO * bio, void* data), (bio, data))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, void*, BIO_get_data, (BIO * bio), (bio))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, void, BIO_set_init, (BIO * bio, int init), (bio, init))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, X509*, PEM_read_bio_X509,
                   (BIO * bio, X509** out, pem_password_cb* callback, void* user),
                   (bio, out, callback, user))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, void, X509_free, (X509 * certificate), (certificate))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, uint32_t, X509_get_extension_flags, (X509 * certificate),
                   (certificate))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, uint32_t, X509_get_key_usage, (X509 * certificate),
                   (certificate))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, uint32_t, X509_get_extended_key_usage, (X509 * certificate),
                   (certificate))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, X509_STORE*, X509_STORE_new, (void), ())
ZOTP_LAZY_FUNCTION(kCryptoLibrary, void, X509_STORE_free, (X509_STORE * store), (store))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, X509_STORE_add_cert,
                   (X509_STORE * store, X509* certificate), (store, certificate))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, X509_STORE_CTX*, X509_STORE_CTX_new, (void), ())
ZOTP_LAZY_FUNCTION(kCryptoLibrary, void, X509_STORE_CTX_free, (X509_STORE_CTX * ctx), (ctx))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, X509_STORE_CTX_init,
                   (X509_STORE_CTX * ctx, X509_STORE* store, X509* target,
                    STACK_OF(X509) * untrusted),
                   (ctx, store, target, untrusted))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, void, X509_STORE_CTX_set_flags,
                   (X509_STORE_CTX * ctx, unsigned long flags), (ctx, flags))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, X509_verify_cert, (X509_STORE_CTX * ctx), (ctx))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, X509_VERIFY_PARAM_set1_ip_asc,
                   (X509_VERIFY_PARAM * param, const char* address), (param, address))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, CMS_ContentInfo*, d2i_CMS_bio,
                   (BIO * bio, CMS_ContentInfo** out), (bio, out))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, void, CMS_ContentInfo_free, (CMS_ContentInfo * cms), (cms))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, const ASN1_OBJECT*, CMS_get0_type, (const CMS_ContentInfo* cms),
                   (cms))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, CMS_is_detached, (CMS_ContentInfo * cms), (cms))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, STACK_OF(CMS_SignerInfo) *, CMS_get0_SignerInfos,
                   (CMS_ContentInfo * cms), (cms))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, STACK_OF(X509) *, CMS_get0_signers, (CMS_ContentInfo * cms),
                   (cms))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, STACK_OF(X509) *, CMS_get1_certs, (CMS_ContentInfo * cms), (cms))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, CMS_verify,
                   (CMS_ContentInfo * cms, STACK_OF(X509) * certs, X509_STORE* store, BIO* content,
                    BIO* out, unsigned int flags),
                   (cms, certs, store, content, out, flags))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, OBJ_obj2nid, (const ASN1_OBJECT* object), (object))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, OPENSSL_sk_num, (const OPENSSL_STACK* stack), (stack))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, void*, OPENSSL_sk_value, (const OPENSSL_STACK* stack, int index),
                   (stack, index))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, void, OPENSSL_sk_free, (OPENSSL_STACK * stack), (stack))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, void, OPENSSL_sk_pop_free,
                   (OPENSSL_STACK * stack, OPENSSL_sk_freefunc free), (stack, free))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, int, RAND_bytes, (unsigned char* buffer, int size),
                   (buffer, size))
ZOTP_LAZY_FUNCTION(kCryptoLibrary, void, ERR_clear_error, (void), ())
