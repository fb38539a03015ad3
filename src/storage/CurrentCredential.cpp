#include "storage/CurrentCredential.h"

#include <atomic>

#include "storage/Wipe.h"

namespace zotp {

CCredential CurrentCredential;

namespace {

std::atomic<OpenKeyWipeHook> g_openKeyWipeHook{nullptr};

void RunOpenKeyWipeHook() {
    if (const OpenKeyWipeHook hook = g_openKeyWipeHook.load()) {
        hook();
    }
}

}  // namespace

void SetOpenKeyWipeHook(OpenKeyWipeHook hook) {
    g_openKeyWipeHook.store(hook);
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
