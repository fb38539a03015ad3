#include "storage/CurrentCredential.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "storage/Wipe.h"

namespace zotp {

CCredential CurrentCredential;

namespace {

std::atomic<OpenKeyWipeHook> g_openKeyWipeHook{nullptr};

// Room for the usual 32 hex digits and more, so the buffer never moves while in use.
constexpr std::size_t kOpenKeyCapacity = 64;

// Locks the pages under a heap buffer. They stay locked until the process ends (other
// small allocations may share them); a lock refused by the limit leaves them as they were.
void LockPagesOf(const void* data, std::size_t size) {
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || data == nullptr || size == 0) {
        return;
    }
    const auto pageSize = static_cast<std::uintptr_t>(page);
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(pageSize - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(data) + size;
    mlock(reinterpret_cast<const void*>(begin), end - begin);
}

void RunOpenKeyWipeHook() {
    if (const OpenKeyWipeHook hook = g_openKeyWipeHook.load()) {
        hook();
    }
}

}  // namespace

void SetOpenKeyWipeHook(OpenKeyWipeHook hook) {
    g_openKeyWipeHook.store(hook);
}

void CCredential::SetOpenKey(std::string_view key) {
    WipeString(keyHex);
    if (keyHex.capacity() < kOpenKeyCapacity) {
        keyHex.reserve(kOpenKeyCapacity);
    }
    keyHex.assign(key);
    LockPagesOf(keyHex.data(), keyHex.capacity() + 1);
}

void CCredential::Clear() {
    RunOpenKeyWipeHook();  // the generator's HMAC state of this key goes with it
    WipeString(keyHex);
    WipeString(itCode);
    WipeString(deviceId);
    WipeString(keyCheck);
}

void CCredential::WipeOpenKey() {
    RunOpenKeyWipeHook();
    WipeString(keyHex);
}

}  // namespace zotp
