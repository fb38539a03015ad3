#include "crypto/SecureWipe.h"

#include <openssl/crypto.h>

namespace zotp {

void SecureWipe(void* data, std::size_t length) {
    if (data != nullptr && length > 0) {
        OPENSSL_cleanse(data, length);
    }
}

}  // namespace zotp
