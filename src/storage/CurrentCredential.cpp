#include "storage/CurrentCredential.h"

#include "storage/Wipe.h"

namespace zotp {

CCredential CurrentCredential;

void CCredential::Clear() {
    WipeString(keyHex);
    WipeString(itCode);
    WipeString(deviceId);
    WipeString(keyCheck);
}

}  // namespace zotp
