#include "storage/CurrentCredential.h"

#include "otp/OtpGenerator.h"
#include "storage/Wipe.h"

namespace zotp {

CCredential CurrentCredential;

void CCredential::Clear() {
    ForgetOtpKey();  // the generator's HMAC state of this key goes with it
    WipeString(keyHex);
    WipeString(itCode);
    WipeString(deviceId);
    WipeString(keyCheck);
}

void CCredential::WipeOpenKey() {
    ForgetOtpKey();
    WipeString(keyHex);
}

}  // namespace zotp
