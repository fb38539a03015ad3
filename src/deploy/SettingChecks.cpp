/*
 * Decides whether the text of a setting may be used, one function for each kind of value. Each
 * check stops at the first rule that fails and puts a reason in why; the phrases begin with a
 * verb, so the caller can put the setting's name in front. Checks that also convert, CheckServer
 * and CheckSeconds, write their results only on success, so callers can pass live fields. The
 * certificate check has two depths, chosen by one process-wide flag that DeferCertificateParsing
 * sets.
 */
#include "deploy/SettingChecks.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>

#include "deploy/DeploymentSettings.h"

namespace zotp {
namespace {

// Nothing here sets it back to false. It is atomic, so a check on another thread can read it while
// it is being set.
std::atomic<bool> g_deferCertificateParsing{false};

bool IsHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

bool IsV6Char(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.';
}

// With `-----BEGIN ` as the pattern this counts PEM blocks of every type, which lets the
// certificate check notice a private key placed beside a certificate.
std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Every PEM block a certificate block with a body of base64 text: the form a certificate
// has, read without OpenSSL.
bool HasCertificateShape(const std::string& pem, std::size_t blocks) {
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
    static const std::string kEnd = "-----END CERTIFICATE-----";
    std::size_t certificates = 0;
    for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
        const std::size_t body = at + kBegin.size();
        const std::size_t end = pem.find(kEnd, body);
        if (end == std::string::npos) {
            return false;
        }
        std::size_t digits = 0;
        for (std::size_t i = body; i < end; ++i) {
            const char c = pem[i];
            const bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
            // A dash is not allowed in the body, so a second BEGIN line before the first END fails
            // here.
            if (!base64 && c != '\n' && c != '\r' && c != ' ' && c != '\t') {
                return false;
            }
            digits += base64 ? 1 : 0;
        }
        if (digits == 0) {
            return false;
        }
        ++certificates;
        at = end + kEnd.size();
    }
    // A block of another type was counted in blocks but not here: one certificate and one key give
    // 1 against 2, and the text is refused.
    return certificates == blocks;
}

}  // namespace

void DeferCertificateParsing() {
    g_deferCertificateParsing = true;
}

bool CheckServer(const std::string& text, std::string& host, int& port, std::string& why) {
    std::string name;
    int number = 443;
    if (!SplitHostPort(text, name, number)) {
        why = "is not a host or host:port with a port from 1 to 65535";
        return false;
    }
    // Brackets select the address alphabet: `[::1]:8443` may hold hex digits, colons and dots,
    // while `example.org` may hold letters, digits, hyphens and dots. The name itself must arrive
    // without brackets, since neither alphabet has them.
    const bool v6 = !text.empty() && text.front() == '[';
    for (char c : name) {
        if (v6 ? !IsV6Char(c) : !IsHostNameChar(c)) {
            why = "holds a character no host name has";
            return false;
        }
    }
    if (name.size() > 253) {
        why = "is longer than a host name can be";
        return false;
    }
    host = name;
    port = number;
    return true;
}

bool CheckCertificatePem(const std::string& pem, std::string& why) {
    const std::size_t blocks = CountOf(pem, "-----BEGIN ");
    // The size limit also keeps the later cast of the length to int within range.
    if (blocks == 0 || pem.size() > 1024 * 1024) {
        why = "holds no PEM certificate";
        return false;
    }
    if (g_deferCertificateParsing) {
        if (!HasCertificateShape(pem, blocks)) {
            why = "holds a PEM block that is not a certificate";
            return false;
        }
        return true;  // parsed where it is used
    }
    BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    std::size_t parsed = 0;
    while (in != nullptr) {
        // The reader skips blocks of other types and returns null at the end of the text or at a
        // certificate that does not decode, so parsed stays below blocks in a mixed or damaged
        // file.
        X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
        if (certificate == nullptr) {
            break;
        }
        X509_free(certificate);
        ++parsed;
    }
    if (in != nullptr) {
        BIO_free(in);
    }
    // The read that ends the loop leaves an error in OpenSSL's queue for this thread; left there,
    // it could be taken for the failure of a later call.
    ERR_clear_error();
    if (parsed == 0 || parsed != blocks) {
        why = "holds a PEM block that is not a certificate that parses";
        return false;
    }
    return true;
}

bool CheckHelpUrl(const std::string& text, std::string& why) {
    const std::string scheme = "https://";
    if (text.compare(0, scheme.size(), scheme) != 0) {
        why = "is not an https address";
        return false;
    }
    const std::string rest = text.substr(scheme.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == ':' || text.size() > 2048) {
        why = "has no host";
        return false;
    }
    // As unsigned char, bytes from 0x80 up pass; as a signed char they would be negative and count
    // as control characters.
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) {
            why = "holds a blank or a control character";
            return false;
        }
    }
    return true;
}

bool CheckClientKey(const std::string& text, std::string& why) {
    if (text.empty() || text.size() > 128) {
        why = "is not 1 to 128 upper-case hex digits";
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            why = "is not upper-case hex digits";
            return false;
        }
    }
    return true;
}

bool CheckTcti(const std::string& text, std::string& why) {
    if (text.empty() || text.size() > 256) {
        why = "is not a TCTI configuration of 1 to 256 characters";
        return false;
    }
    const std::size_t colon = text.find(':');
    // Without a colon the whole text is the name. `device:/dev/tpmrm0` gives `device`, while a
    // path such as `/usr/lib/x.so` fails on its first slash.
    const std::string name = text.substr(0, colon);
    bool plainName = !name.empty();
    for (char c : name) {
        plainName = plainName && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    }
    if (!plainName) {
        why = "does not start with a plain TCTI name such as device or swtpm";
        return false;
    }
    for (std::size_t i = name.size(); i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= ' ' || c >= 0x7f) {
            why = "holds a blank, a control character or a character that is not ASCII";
            return false;
        }
    }
    return true;
}

bool CheckSeconds(const std::string& text, int& seconds, std::string& why) {
    int value = 0;
    bool digits = !text.empty() && text.size() <= 6;
    for (char c : text) {
        // Once a character fails, digits stays false and value stays 0. Six digits give at most
        // 999999, so the sum cannot overflow an int.
        digits = digits && c >= '0' && c <= '9';
        value = digits ? value * 10 + (c - '0') : 0;
    }
    if (!digits || value <= 0) {
        why = "is not a whole, positive number of seconds";
        return false;
    }
    seconds = value;
    return true;
}

}  // namespace zotp
