/*
 * Builds a table of installer files, each with the anchor to check it against and the verdict
 * expected. A file is payload, statement, signature and a trailer made from the three lengths.
 * MakeCraftedInstallers signs one good file through Sign and derives rows from it by changing
 * bytes, cutting or swapping the anchor. Further rows use certificates from MakeSigner, while
 * SignOddly and DataInsteadOfSignature build CMS structures by hand. The checks inside are gtest
 * expectations, so the functions belong in a running test.
 */
#include "CraftedInstallers.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/x509v3.h>

#include <memory>

#include "InstallerSigner.h"
#include "update/InstallerLayout.h"

namespace zotp::test {
namespace {

struct CmsFree {
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};

// value is in OpenSSL's configuration syntax, such as "critical,CA:FALSE". The certificate takes a
// copy, so ext is freed here. A value that does not parse fails the test but returns only from
// this function; the caller goes on without the extension.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    ASSERT_NE(ext, nullptr) << value;
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

std::string Der(CMS_ContentInfo* cms) {
    std::string der;
    unsigned char* out = nullptr;
    // With out null, OpenSSL allocates the buffer and the caller frees it. A null cms or a failed
    // encoding gives an empty string.
    const int length = cms != nullptr ? i2d_CMS_ContentInfo(cms, &out) : -1;
    if (length > 0) {
        der.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
    }
    OPENSSL_free(out);
    return der;
}

std::string Assemble(const std::string& payload, const std::string& statement,
                     const std::string& signature) {
    return payload + statement + signature +
           MakeInstallerTrailer(payload.size(), static_cast<std::uint32_t>(statement.size()),
                                static_cast<std::uint32_t>(signature.size()));
}

// payload || statement signed as the program never accepts it: with the content inside
// the signature, or by every signer of signers.
std::string SignOddly(const std::string& payload, const std::vector<const KeyAndCert*>& signers,
                      bool detached) {
    const std::string statement = MakeInstallerStatement("2.0.10", payload.size());
    const std::string content = payload + statement;
    std::unique_ptr<BIO, CmsFree> in(
        BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    // CMS_PARTIAL holds the signing back until the signers are added; CMS_final then reads the
    // content from in and completes it. CMS_BINARY keeps line ends untouched, so the exact bytes
    // are signed.
    const unsigned flags = CMS_BINARY | CMS_PARTIAL | (detached ? CMS_DETACHED : 0u);
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
        CMS_sign(nullptr, nullptr, nullptr, in.get(), flags));
    for (const KeyAndCert* signer : signers) {
        EXPECT_NE(CMS_add1_signer(cms.get(), signer->cert.get(), signer->key.get(), EVP_sha256(),
                                  CMS_BINARY),
                  nullptr);
    }
    EXPECT_EQ(CMS_final(cms.get(), in.get(), nullptr, flags & ~CMS_PARTIAL), 1);
    return Assemble(payload, statement, Der(cms.get()));
}

// A CMS of the plain data type in the signature's place.
std::string DataInsteadOfSignature(const std::string& payload) {
    const std::string statement = MakeInstallerStatement("2.0.10", payload.size());
    const std::string content = payload + statement;
    std::unique_ptr<BIO, CmsFree> in(
        BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(CMS_data_create(in.get(), CMS_BINARY));
    return Assemble(payload, statement, Der(cms.get()));
}

// Works on its own copy, so the caller's good file serves the next row too. XOR with 1 always
// changes the byte, for example 0x61 to 0x60; at must lie inside the file.
std::string Flipped(std::string file, std::size_t at) {
    file[at] = static_cast<char>(file[at] ^ 0x01);
    return file;
}

}  // namespace

KeyAndCert MakeSigner(const KeyAndCert& issuer, const char* extendedUsage, const char* keyUsage,
                      long validSeconds) {
    KeyAndCert leaf;
    leaf.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    leaf.cert.reset(X509_new());
    X509* cert = leaf.cert.get();
    // The field counts from 0: 2 means X.509 version 3, the one that has extensions.
    X509_set_version(cert, 2);
    // Shared by all calls, so the certificates made here differ in their serial numbers, from 5001
    // on.
    static long serial = 5000;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), ++serial);
    // The start lies an hour back, so a negative validSeconds can still give a proper range: -60
    // makes a certificate valid from 3600 to 60 seconds ago, already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), validSeconds);
    X509_set_pubkey(cert, leaf.key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("installer signer"), -1, -1,
                               0);
    X509_set_issuer_name(cert, X509_get_subject_name(issuer.cert.get()));
    AddExtension(cert, issuer.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    if (*keyUsage != '\0') {
        AddExtension(cert, issuer.cert.get(), NID_key_usage, keyUsage);
    }
    if (*extendedUsage != '\0') {
        AddExtension(cert, issuer.cert.get(), NID_ext_key_usage, extendedUsage);
    }
    // Signed last, since the signature covers the fields and extensions set above.
    X509_sign(cert, issuer.key.get(), EVP_sha256());
    return leaf;
}

std::string Sign(const std::string& payload, const std::string& version, const KeyAndCert& signer,
                 STACK_OF(X509) * chain) {
    std::string file;
    std::string error;
    EXPECT_TRUE(devserver::SignInstaller(payload, version, signer.cert.get(), signer.key.get(),
                                         chain, file, error))
        << error;
    return file;
}

std::vector<CraftedInstaller> MakeCraftedInstallers(const std::string& payload,
                                                    const std::string& elfPayload) {
    const KeyAndCert root = MakeRoot("code-signing root");
    const std::string anchor = root.CertPem();
    const KeyAndCert signer = MakeSigner(root, "codeSigning");
    const std::string good = Sign(payload, "2.0.10", signer);
    std::vector<CraftedInstaller> table;
    const auto add = [&table](std::string label, std::string file, std::string anchorPem,
                              std::optional<InstallerTrust> exactly) {
        CraftedInstaller row;
        row.label = std::move(label);
        row.file = std::move(file);
        row.anchorPem = std::move(anchorPem);
        // An open reason (nullopt) compares unequal to kTrusted, so such a row expects a refusal
        // without saying which.
        row.trusted = exactly == InstallerTrust::kTrusted;
        row.exactly = exactly;
        table.push_back(std::move(row));
    };
    add("signed", good, anchor, InstallerTrust::kTrusted);
    add("an ELF program signed", Sign(elfPayload, "2.0.10", signer), anchor,
        InstallerTrust::kTrusted);

    // Damage: payload, statement, the signature value at the end of its DER, the trailer.
    InstallerLayout layout;
    EXPECT_TRUE(ReadInstallerLayout(good, layout));
    const std::size_t signatureEnd = layout.SignedLength() + layout.signatureLength;
    // For a payload of 100 bytes the first four are 0, 50, 99 and 100: its first, middle and last
    // byte and the first of the statement. The payload must not be empty, or size() - 1 wraps.
    for (std::size_t at : {std::size_t{0}, payload.size() / 2, payload.size() - 1, payload.size(),
                           layout.SignedLength() - 1, signatureEnd - 1, signatureEnd - 4}) {
        add("byte " + std::to_string(at) + " changed", Flipped(good, at), anchor, std::nullopt);
    }
    for (std::size_t at : {0, 7, 11, 15, 19, 23, 24, 31}) {
        add("trailer byte " + std::to_string(at) + " changed",
            Flipped(good, good.size() - kInstallerTrailerSize + at), anchor, std::nullopt);
    }
    for (std::size_t cut : {std::size_t{1}, kInstallerTrailerSize, std::size_t{100}}) {
        add("cut by " + std::to_string(cut), good.substr(0, good.size() - cut), anchor,
            InstallerTrust::kMalformed);
    }
    add("never signed", payload, anchor, InstallerTrust::kMalformed);
    add("empty", "", anchor, InstallerTrust::kMalformed);
    add("one byte more", good + "x", anchor, InstallerTrust::kMalformed);
    // One byte moves from statement to payload: lengths of 100 + 40 would become 101 + 39, still
    // 140. The signed bytes and the signature are unchanged, so the signature alone would not show
    // it; the statement was made for the old payload length.
    add("payload boundary moved",
        good.substr(0, good.size() - kInstallerTrailerSize) +
            MakeInstallerTrailer(layout.payloadLength + 1, layout.statementLength - 1,
                                 layout.signatureLength),
        anchor, InstallerTrust::kMalformed);

    // Signatures of the wrong form.
    add("content inside the signature", SignOddly(payload, {&signer}, false), anchor,
        InstallerTrust::kBadSignature);
    // From the same root and with the same usages as the first, so the number of signers is what
    // is wrong.
    const KeyAndCert second = MakeSigner(root, "codeSigning");
    add("two signers", SignOddly(payload, {&signer, &second}, true), anchor,
        InstallerTrust::kBadSignature);
    add("plain data in the signature's place", DataInsteadOfSignature(payload), anchor,
        InstallerTrust::kBadSignature);
    // The counterpart of the SignOddly rows above: with one signer and detached content the same
    // code gives a trusted file, so those are refused for their form.
    add("one detached signer made by hand", SignOddly(payload, {&signer}, true), anchor,
        InstallerTrust::kTrusted);

    // Signers outside the anchor, or not for code.
    const KeyAndCert stranger = MakeRoot("code-signing root");  // same name, other key
    // The issuer name matches the anchor's, so only checking the certificate's signature with the
    // anchor's key tells them apart.
    add("a stranger's signer", Sign(payload, "2.0.10", MakeSigner(stranger, "codeSigning")), anchor,
        InstallerTrust::kUntrustedSigner);
    add("expired signer",
        Sign(payload, "2.0.10", MakeSigner(root, "codeSigning", "critical,digitalSignature", -60)),
        anchor, InstallerTrust::kUntrustedSigner);
    add("no extended key usage", Sign(payload, "2.0.10", MakeSigner(root, "")), anchor,
        InstallerTrust::kNoCodeSigning);
    add("server and mail usages",
        Sign(payload, "2.0.10", MakeSigner(root, "serverAuth,emailProtection")), anchor,
        InstallerTrust::kNoCodeSigning);
    // These usages are given as dotted numbers. Neither is the standard codeSigning usage, which
    // must be listed itself: the later row that adds it is trusted.
    add("vendors' code-signing usages only",
        Sign(payload, "2.0.10", MakeSigner(root, "1.3.6.1.4.1.311.2.1.21,1.3.6.1.4.1.311.2.1.22")),
        anchor, InstallerTrust::kNoCodeSigning);
    add("any extended key usage", Sign(payload, "2.0.10", MakeSigner(root, "anyExtendedKeyUsage")),
        anchor, InstallerTrust::kNoCodeSigning);
    // A key usage that is present must allow digital signatures; the next row shows that a missing
    // one is accepted.
    add("code signing without digital signatures",
        Sign(payload, "2.0.10", MakeSigner(root, "codeSigning", "critical,keyEncipherment")),
        anchor, InstallerTrust::kNoCodeSigning);
    add("code signing, no key usage", Sign(payload, "2.0.10", MakeSigner(root, "codeSigning", "")),
        anchor, InstallerTrust::kTrusted);
    add("vendors' and the code-signing usage",
        Sign(payload, "2.0.10", MakeSigner(root, "1.3.6.1.4.1.311.2.1.21,codeSigning")), anchor,
        InstallerTrust::kTrusted);
    add("the anchor signing itself", Sign(payload, "2.0.10", root), anchor,
        InstallerTrust::kNoCodeSigning);

    // Anchors.
    add("empty anchor", good, "", InstallerTrust::kNoAnchor);
    add("unreadable anchor", good, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
        InstallerTrust::kNoAnchor);
    add("another root as anchor", good, MakeRoot("other").CertPem(),
        InstallerTrust::kUntrustedSigner);
    const KeyAndCert intermediate = MakeIntermediate(root, "signing intermediate");
    const KeyAndCert leaf = MakeSigner(intermediate, "codeSigning");
    // The stack borrows the certificate: sk_X509_push takes no reference and sk_X509_free frees
    // only the stack, so intermediate stays its owner.
    STACK_OF(X509)* chain = sk_X509_new_null();
    sk_X509_push(chain, intermediate.cert.get());
    const std::string chained = Sign(payload, "2.0.10", leaf, chain);
    sk_X509_free(chain);
    add("signed under an intermediate", chained, anchor, InstallerTrust::kTrusted);
    // The fitting root comes second, so a check that stopped at the first certificate of the list
    // would refuse this row.
    add("an anchor list", chained, MakeRoot("other").CertPem() + anchor, InstallerTrust::kTrusted);
    add("the intermediate pinned", chained, intermediate.CertPem(), InstallerTrust::kTrusted);
    // Signed without the chain, so nothing in the file links the leaf to the root.
    add("the intermediate missing", Sign(payload, "2.0.10", leaf), anchor,
        InstallerTrust::kUntrustedSigner);
    return table;
}

}  // namespace zotp::test
