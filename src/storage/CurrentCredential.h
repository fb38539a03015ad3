// The process-wide record of the enrolled and unlocked credential.
#pragma once

#include <string>
#include <string_view>

namespace zotp {

struct CCredential {
    std::string keyHex;    // open token key, 32 upper-case hex digits; never written to disk
    std::string itCode;    // company login
    std::string deviceId;  // 40 hex digits ("UUID" in config.json)
    std::string keyCheck;  // Md5Hex8 of keyHex

    // Puts an opened token key into keyHex, in a buffer on pages locked against swapping
    // (the earlier key is wiped first). Every opening of the key goes through here.
    void SetOpenKey(std::string_view key);

    void Clear();
    // Locks the token: the open key and the generator's state of it are wiped; the
    // login, device identifier and check value stay for the unlock dialog.
    void WipeOpenKey();
};

// Whatever keeps state derived from the open key (the generator's HMAC state) registers
// here, so that wiping the key wipes that state with it. Thread-safe; nullptr removes it.
using OpenKeyWipeHook = void (*)();
void SetOpenKeyWipeHook(OpenKeyWipeHook hook);

// Written by registration and the PIN operations on the user-interface thread (or by
// a worker while the UI thread waits for it); read by the generator and the requests.
extern CCredential CurrentCredential;

}  // namespace zotp
