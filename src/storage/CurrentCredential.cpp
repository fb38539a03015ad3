#include "storage/CurrentCredential.h"

#include <algorithm>

namespace zotp {

CCredential CurrentCredential;

namespace {

void Wipe(std::string& s) {
    std::fill(s.begin(), s.end(), '\0');
    s.clear();
}

}  // namespace

void CCredential::Clear() {
    Wipe(keyHex);
    Wipe(itCode);
    Wipe(deviceId);
    Wipe(keyCheck);
}

}  // namespace zotp
