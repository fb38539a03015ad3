// The core's own speed, in process, as nanoseconds per operation: the digests and AES on
// 64-byte inputs (raw contexts and the hex text forms the program uses), one code of the
// generator, and one request to the server; OpenSSL's HMAC makes the in-process anchor of
// a code. Prints name=value lines for bench/bench.py.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "crypto/Aes.h"
#include "crypto/AesContext.h"
#include "crypto/Digest.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/Sha256.h"
#include "net/HttpUtil.h"
#include "otp/OtpGenerator.h"
#include "pin/PinOperations.h"
#include "seal/HardenedSeal.h"
#include "seal/TpmSeal.h"
#include "storage/CurrentCredential.h"

namespace {

volatile unsigned char g_sink;

// CPU time of this thread in nanoseconds. `openssl speed` counts its operations against
// the CPU time it was given too, so on a shared machine neither side is charged for the
// time other programs held the processor.
double ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Median over `rounds` of the mean CPU time of `batch` calls, in nanoseconds.
template <typename Op>
double NsPerOp(Op&& op, int batch = 200000, int rounds = 9) {
    std::vector<double> means;
    for (int r = 0; r < rounds; ++r) {
        const double start = ThreadCpuNs();
        for (int i = 0; i < batch; ++i) {
            op();
        }
        means.push_back((ThreadCpuNs() - start) / batch);
    }
    std::nth_element(means.begin(), means.begin() + rounds / 2, means.end());
    return means[rounds / 2];
}

template <typename Context>
double DigestNs(const unsigned char* data) {
    unsigned char out[Context::kDigestSize];
    return NsPerOp([&] {
        Context context;
        context.Update(data, 64);
        context.Final(out);
        g_sink = out[0];
    });
}

void Print(const char* name, double ns) {
    std::printf("%s=%.2f\n", name, ns);
}

int Crypto() {
    unsigned char data[64];
    for (int i = 0; i < 64; ++i) {
        data[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    Print("md5_64_ns", DigestNs<zotp::Md5>(data));
    Print("sha1_64_ns", DigestNs<zotp::Sha1>(data));
    Print("sha256_64_ns", DigestNs<zotp::Sha256>(data));

    // AES-256 over 64 bytes with the schedule made once, as OpenSSL's ECB update is timed.
    const unsigned char key[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                                   0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                                   0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
    zotp::AesContext encrypt;
    encrypt.SetEncryptKey(key, 256);
    unsigned char out[64];
    Print("aes256_enc_64_ns", NsPerOp([&] {
              for (int b = 0; b < 4; ++b) {
                  encrypt.CryptBlock(zotp::AesContext::kEncrypt, data + 16 * b, out + 16 * b);
              }
              g_sink = out[0];
          }));
    zotp::AesContext decrypt;
    decrypt.SetDecryptKey(key, 256);
    Print("aes256_dec_64_ns", NsPerOp([&] {
              for (int b = 0; b < 4; ++b) {
                  decrypt.CryptBlock(zotp::AesContext::kDecrypt, data + 16 * b, out + 16 * b);
              }
              g_sink = out[0];
          }));

    // The hex text forms, on 64 bytes of text (or of data for AES).
    const std::string text(reinterpret_cast<const char*>(data), 64);
    const std::string printable(64, 'a');
    Print("md5_hex_64_ns", NsPerOp([&] { g_sink = zotp::Md5Hex8(printable)[0]; }, 50000));
    Print("sha1_hex_64_ns",
          NsPerOp([&] { g_sink = zotp::Sha1Hex32(printable, "", "")[0]; }, 50000));
    Print("sha256_hex_64_ns", NsPerOp([&] { g_sink = zotp::Sha256Hex(printable, "")[0]; }, 50000));
    const std::string dataHex(128, 'A');
    const std::string keyHex = "603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4";
    Print("aes_hex_64_ns",
          NsPerOp([&] { g_sink = zotp::AesEncryptHex(dataHex, keyHex)[0]; }, 50000));

    // One code of the generator for the unlocked key, and OpenSSL's HMAC doing the same.
    zotp::FixedClock clock(1700000000);
    zotp::SetClock(&clock);
    zotp::CurrentCredential.keyHex = "00112233445566778899AABBCCDDEEFF";
    Print("otp_code_ns", NsPerOp([&] { g_sink = zotp::GetOtpCode()[0]; }));
    zotp::CurrentCredential.Clear();
    zotp::SetClock(nullptr);
    const unsigned char hmacKey[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                       0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    Print("openssl_code_ns", NsPerOp([&] {
              unsigned char message[8] = {0, 0, 0, 0, 0x01, 0xB0, 0x55, 0x15};
              unsigned char digest[20];
              unsigned int size = 0;
              HMAC(EVP_sha1(), hmacKey, 16, message, 8, digest, &size);
              const unsigned offset = digest[19] & 0x0F;
              const unsigned value =
                  (static_cast<unsigned>(digest[offset] & 0x7F) << 24 | digest[offset + 1] << 16 |
                   digest[offset + 2] << 8 | digest[offset + 3]) %
                  1000000;
              char code[8];
              std::snprintf(code, sizeof(code), "%06u", value);
              g_sink = static_cast<unsigned char>(code[0]);
          }));
    return 0;
}

// One GetVersion request in a fresh process, timed from inside: the first request pays
// for whatever the request path loads and sets up.
int Request() {
    std::string version;
    std::string url;
    const auto start = std::chrono::steady_clock::now();
    const std::u16string result = zotp::GetHttpUtil().GetVersion(version, url);
    const auto end = std::chrono::steady_clock::now();
    if (result != u"OK") {
        std::fprintf(stderr, "core bench: the request failed\n");
        return 1;
    }
    std::printf("request_ms=%.3f\n",
                std::chrono::duration<double, std::milli>(end - start).count());
    return 0;
}

// What one offline PIN guess against a copied config.json costs on one core, with the
// program's own derivations: compatible (SHA-256, then the MD5 check value compared) and
// hardened (Argon2id with this build's parameters, then the seal's authentication).
int KeyGuesses() {
    const std::string deviceId = "88881A2B3C4D8E5F684A7B98C0D18E2F3A4B5C6D";
    const std::string check = zotp::Md5Hex8(zotp::DeriveSealingKey(deviceId, "246810"));
    int guess = 0;
    const double compatibleNs = NsPerOp(
        [&] {
            const std::string pin = std::to_string(100000 + (guess++ % 900000));
            g_sink = zotp::Md5Hex8(zotp::DeriveSealingKey(deviceId, pin)) == check;
        },
        20000, 5);
    zotp::ProtectedSlot slot;
    if (!zotp::SealHardened("00112233445566778899AABBCCDDEEFF", deviceId, "246810", slot)) {
        std::fprintf(stderr, "core bench: no hardened slot\n");
        return 1;
    }
    const double hardenedNs = NsPerOp(
        [&] {
            zotp::SecretBytes key;
            const std::string pin = std::to_string(100000 + (guess++ % 900000));
            g_sink = zotp::OpenHardened(slot, deviceId, pin, key).status == zotp::SealStatus::Ok;
        },
        1, 5);
    std::printf("guesses_compatible_per_s=%.1f\n", 1e9 / compatibleNs);
    std::printf("guesses_hardened_per_s=%.4f\n", 1e9 / hardenedNs);
    return 0;
}

// Wrong PINs a tpm slot takes on the TPM named by ZOTP_TPM before the TPM locks it out.
int TpmLockout() {
    const char* tcti = std::getenv("ZOTP_TPM");
    const std::string deviceId = "88881A2B3C4D8E5F684A7B98C0D18E2F3A4B5C6D";
    zotp::ProtectedSlot slot;
    if (tcti == nullptr ||
        zotp::SealTpm("00112233445566778899AABBCCDDEEFF", deviceId, "246810", tcti, slot).status !=
            zotp::SealStatus::Ok) {
        std::fprintf(stderr, "core bench: no TPM at ZOTP_TPM\n");
        return 1;
    }
    int wrong = 0;
    for (; wrong < 1000; ++wrong) {
        zotp::SecretBytes key;
        const zotp::SealStatus status =
            zotp::OpenTpmSlot(slot, deviceId, "000000", tcti, key).status;
        if (status == zotp::SealStatus::TpmLockedOut) {
            break;
        }
        if (status != zotp::SealStatus::WrongPin) {
            std::fprintf(stderr, "core bench: the TPM failed\n");
            return 1;
        }
    }
    std::printf("tpm_guesses_before_lockout=%d\n", wrong);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "crypto";
    const int code = mode == "request"   ? Request()
                     : mode == "keys"    ? KeyGuesses()
                     : mode == "lockout" ? TpmLockout()
                                         : Crypto();
    std::fflush(nullptr);
    return code;
}
