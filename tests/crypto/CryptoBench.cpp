// Speed of the digests, the cipher and the generator.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "crypto/Aes.h"
#include "crypto/Digest.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/Sha256.h"
#include "otp/Clock.h"
#include "otp/OtpGenerator.h"
#include "storage/CurrentCredential.h"

namespace {

// Each iteration builds a new context, so the measured time covers set-up, hashing and the final
// padding. This weighs far more on the 64-byte input than on the 4096-byte one.
template <typename Context>
void BM_Digest(benchmark::State& state) {
    const std::vector<unsigned char> data(static_cast<std::size_t>(state.range(0)), 0x5A);
    unsigned char out[Context::kDigestSize];
    for (auto _ : state) {
        Context context;
        context.Update(data.data(), data.size());
        context.Final(out);
        // Makes the compiler treat the digest as used, so it cannot drop the hashing as dead code.
        benchmark::DoNotOptimize(out);
    }
    // The byte count turns the time into a throughput: 1000 iterations of 64 bytes are reported as
    // 64000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK_TEMPLATE(BM_Digest, zotp::Md5)->Arg(64)->Arg(4096);
BENCHMARK_TEMPLATE(BM_Digest, zotp::Sha1)->Arg(64)->Arg(4096);
BENCHMARK_TEMPLATE(BM_Digest, zotp::Sha256)->Arg(64)->Arg(4096);

void BM_HmacSha1(benchmark::State& state) {
    const unsigned char key[16] = {1, 2, 3};
    const unsigned char message[8] = {0, 0, 0, 0, 1, 0xB0, 0x55, 0x15};
    unsigned char out[20];
    for (auto _ : state) {
        zotp::HmacSha1(key, message, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_HmacSha1);

void BM_Sha256Hex(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            zotp::Sha256Hex("0123456789ABCDEF0123456789ABCDEF01234567", "123456"));
    }
}
BENCHMARK(BM_Sha256Hex);

// 64 hex digits stand for 32 bytes, the length of an AES-256 key.
const std::string kKey64 = "603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4";

void BM_AesEncryptHex(benchmark::State& state) {
    // Two digits make one byte, so an argument of 16 gives 32 characters, and the throughput below
    // counts bytes rather than digits.
    const std::string data(static_cast<std::size_t>(state.range(0)) * 2, 'A');
    for (auto _ : state) {
        benchmark::DoNotOptimize(zotp::AesEncryptHex(data, kKey64));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AesEncryptHex)->Arg(16)->Arg(4096);

void BM_AesDecryptHex(benchmark::State& state) {
    const std::string data(static_cast<std::size_t>(state.range(0)) * 2, 'A');
    for (auto _ : state) {
        benchmark::DoNotOptimize(zotp::AesDecryptHex(data, kKey64));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AesDecryptHex)->Arg(16)->Arg(4096);

// GetOtpCode takes no arguments: the clock and the key reach it through shared state, which has to
// be set before the loop.
void BM_GetOtpCode(benchmark::State& state) {
    zotp::FixedClock clock(1700000000);
    zotp::SetClock(&clock);
    zotp::CurrentCredential.keyHex = "00112233445566778899AABBCCDDEEFF";
    for (auto _ : state) {
        benchmark::DoNotOptimize(zotp::GetOtpCode());
    }
    zotp::CurrentCredential.Clear();
    // The clock is a local object, so its pointer is withdrawn before it goes out of scope.
    zotp::SetClock(nullptr);
}
BENCHMARK(BM_GetOtpCode);

}  // namespace
