/*
 * Decides whether an installer may run by passing it through a chain of checks in which the first
 * failure gives the result. The file is split into views, the statement is parsed, the CMS
 * signature is verified over payload and statement, the signer is chained to the given anchors,
 * and its key usages are examined. Only then are the signed version's rules applied. The OpenSSL
 * objects live in owning pointers, while the installer's bytes stay in the caller's buffers, which
 * must outlive the call. A version is handed out only together with kTrusted.
 */
#include "update/InstallerTrust.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "update/VersionRules.h"

namespace zotp {
namespace {

// Overloads let one deleter serve each OpenSSL type used here. The stack overload releases the
// certificates as well, which suits CMS_get1_certs, whose result holds references of its own.
struct Free {
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(X509_STORE* p) const { X509_STORE_free(p); }
    void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// CMS_get0_signers returns a stack the caller frees, but its certificates still belong to the CMS
// object. Freeing them here as well would release them twice.
struct SignerListFree {
    void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};

// The BIO refers to the bytes without copying them, so they must outlive it. OpenSSL takes the
// length as an int and reads a negative one as "use strlen", hence the limit before the cast.
BIO* MemoryReader(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return nullptr;
    }
    return BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
}

// payload || statement read as one stream, without joining them in a buffer of their own:
// the payload may be hundreds of megabytes, and is read where it lies.
struct SignedContent {
    std::string_view parts[2];
    std::size_t part = 0;
    std::size_t offset = 0;
};

// Each call copies from one part only, so a read may come back short at the boundary; 0 is
// returned at the end of both parts. With 10 payload bytes, 5 statement bytes and a size of 8,
// successive calls return 8, 2, 5 and 0. The loop also steps over an empty part, which would
// otherwise look like the end.
int SignedContentRead(BIO* bio, char* out, int size) {
    auto* content = static_cast<SignedContent*>(BIO_get_data(bio));
    while (content->part < 2 && content->offset == content->parts[content->part].size()) {
        ++content->part;
        content->offset = 0;
    }
    if (content->part == 2 || size <= 0) {
        return 0;
    }
    const std::string_view rest = content->parts[content->part].substr(content->offset);
    const std::size_t n = std::min(rest.size(), static_cast<std::size_t>(size));
    std::memcpy(out, rest.data(), n);
    content->offset += n;
    return static_cast<int>(n);
}

// Nothing is buffered, so a flush has nothing to do and succeeds; other requests are answered with
// 0.
long SignedContentControl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

const BIO_METHOD* SignedContentMethod() {
    // The static is initialised once, even with several threads, so repeated checks share one
    // method and use up only one BIO type index.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "installer signed content");
        if (m != nullptr) {
            BIO_meth_set_read(m, SignedContentRead);
            BIO_meth_set_ctrl(m, SignedContentControl);
        }
        return m;
    }();
    return method;
}

// A reader of payload || statement; `content` must outlive it.
BIO* SignedContentReader(const InstallerParts& parts, SignedContent& content) {
    const BIO_METHOD* method = SignedContentMethod();
    BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
    if (bio == nullptr) {
        return nullptr;
    }
    // The BIO stores just the address of content, which carries the read position. Until init is
    // set to 1, OpenSSL refuses to read from the BIO.
    content = SignedContent{{parts.payload, parts.statement}, 0, 0};
    BIO_set_data(bio, &content);
    BIO_set_init(bio, 1);
    return bio;
}

// A store holding only the anchors of the PEM text: no default paths, so nothing else
// on the machine is trusted for code.
Owned<X509_STORE> AnchorStore(const std::string& anchorPem) {
    Owned<X509_STORE> store(X509_STORE_new());
    Owned<BIO> in(MemoryReader(anchorPem));
    if (!store || !in) {
        return {};
    }
    int count = 0;
    // Reading stops at the first failure, and running out of certificates is also reported as an
    // error, so the queue is cleared afterwards. The store takes its own reference, which lets
    // owned drop this one. Text that yields no certificate gives an empty result rather than an
    // empty store.
    while (X509* cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
        Owned<X509> owned(cert);
        if (X509_STORE_add_cert(store.get(), cert) == 1) {
            ++count;
        }
    }
    ERR_clear_error();
    return count > 0 ? std::move(store) : Owned<X509_STORE>();
}

// Certificates carried in the signature only help to build the path; it must still end at one from
// the store. The context borrows the untrusted list, so it is declared later and destroyed first.
// Flags are set after the init call, which sets up the parameters they belong to.
bool ChainsToAnchor(X509_STORE* store, X509* signer, CMS_ContentInfo* cms) {
    Owned<STACK_OF(X509)> untrusted(CMS_get1_certs(cms));
    Owned<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store, signer, untrusted.get()) != 1) {
        return false;
    }
    // The anchor may also be an intermediate the build pins.
    X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_PARTIAL_CHAIN);
    return X509_verify_cert(ctx.get()) == 1;
}

// The extended key usage must be present and name code signing. Its flag is tested separately
// because OpenSSL reports all usages as allowed when the extension is absent.
bool AllowsCodeSigning(X509* cert) {
    const std::uint32_t flags = X509_get_extension_flags(cert);
    if ((flags & EXFLAG_XKUSAGE) == 0 || (X509_get_extended_key_usage(cert) & XKU_CODE_SIGN) == 0) {
        return false;
    }
    // A key usage extension, when present, must allow signatures.
    return (flags & EXFLAG_KUSAGE) == 0 || (X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE) != 0;
}

InstallerTrust VerifySignature(const InstallerParts& parts, const std::string& anchorPem) {
    Owned<X509_STORE> store = AnchorStore(anchorPem);
    if (!store) {
        return InstallerTrust::kNoAnchor;
    }
    Owned<BIO> sigIn(MemoryReader(parts.signature));
    Owned<CMS_ContentInfo> cms(sigIn ? d2i_CMS_bio(sigIn.get(), nullptr) : nullptr);
    // Only a detached SignedData with exactly one signer goes on, so the later steps have a single
    // certificate to judge.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed ||
        CMS_is_detached(cms.get()) != 1 ||
        sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1) {
        ERR_clear_error();
        return InstallerTrust::kBadSignature;
    }
    // Declared before contentIn, so that it is destroyed after the reader that holds its address.
    SignedContent content;
    Owned<BIO> contentIn(SignedContentReader(parts, content));
    // The signature over the content first; the signer's chain is checked below against
    // the anchor alone, without the S/MIME purpose CMS_verify would impose.
    if (!contentIn || CMS_verify(cms.get(), nullptr, nullptr, contentIn.get(), nullptr,
                                 CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) != 1) {
        ERR_clear_error();
        return InstallerTrust::kBadSignature;
    }
    // OpenSSL knows the signers' certificates only after CMS_verify has succeeded, so this call
    // cannot move above it.
    std::unique_ptr<STACK_OF(X509), SignerListFree> signers(CMS_get0_signers(cms.get()));
    X509* signer =
        signers && sk_X509_num(signers.get()) == 1 ? sk_X509_value(signers.get(), 0) : nullptr;
    if (signer == nullptr) {
        return InstallerTrust::kBadSignature;
    }
    if (!ChainsToAnchor(store.get(), signer, cms.get())) {
        ERR_clear_error();
        return InstallerTrust::kUntrustedSigner;
    }
    return AllowsCodeSigning(signer) ? InstallerTrust::kTrusted : InstallerTrust::kNoCodeSigning;
}

}  // namespace

// The views point into file, which must outlive parts. Lengths of 800, 60 and 108 place the
// statement at 800 and the signature at 860.
bool SplitSignedInstaller(std::string_view file, InstallerParts& parts) {
    InstallerLayout layout;
    if (!ReadInstallerLayout(file, layout)) {
        return false;
    }
    parts.payload = file.substr(0, layout.payloadLength);
    parts.statement = file.substr(layout.payloadLength, layout.statementLength);
    parts.signature = file.substr(layout.SignedLength(), layout.signatureLength);
    return true;
}

InstallerTrust CheckInstallerSignature(const InstallerParts& parts, const std::string& anchorPem,
                                       std::string& version) {
    std::string signedVersion;
    // The statement is read before its signature is verified, so the version stays in a local
    // until the result is kTrusted. Passing the real payload size ties the statement to these
    // bytes.
    if (parts.signature.empty() ||
        !ReadInstallerStatement(parts.statement, parts.payload.size(), signedVersion)) {
        return InstallerTrust::kMalformed;
    }
    const InstallerTrust trust = VerifySignature(parts, anchorPem);
    if (trust == InstallerTrust::kTrusted) {
        version = signedVersion;
    }
    return trust;
}

InstallerTrust CheckInstaller(const InstallerParts& parts, const std::string& anchorPem,
                              const std::string& ownVersion, const std::string& announcedVersion,
                              std::string& version) {
    std::string signedVersion;
    const InstallerTrust trust = CheckInstallerSignature(parts, anchorPem, signedVersion);
    if (trust != InstallerTrust::kTrusted) {
        return trust;
    }
    if (!IsNewerVersion(signedVersion, ownVersion)) {
        return InstallerTrust::kNotNewer;
    }
    // Comparing with an optional that holds 0 makes a result without a value count as not
    // announced.
    if (CompareDottedVersions(signedVersion, announcedVersion) != std::optional<int>(0)) {
        return InstallerTrust::kNotAnnounced;
    }
    version = signedVersion;
    return InstallerTrust::kTrusted;
}

const char* InstallerTrustName(InstallerTrust trust) {
    switch (trust) {
        case InstallerTrust::kTrusted:
            return "trusted";
        case InstallerTrust::kMalformed:
            return "malformed";
        case InstallerTrust::kNoAnchor:
            return "no code-signing anchor";
        case InstallerTrust::kBadSignature:
            return "bad signature";
        case InstallerTrust::kUntrustedSigner:
            return "untrusted signer";
        case InstallerTrust::kNoCodeSigning:
            return "signer not for code signing";
        case InstallerTrust::kNotNewer:
            return "not newer than the running program";
        case InstallerTrust::kNotAnnounced:
            return "not the announced version";
    }
    return "unknown";
}

}  // namespace zotp
