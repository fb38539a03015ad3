#include "crypto/SecureWipe.h"

#include <string.h>

namespace zotp {

void SecureWipe(void* data, std::size_t length) {
    if (data != nullptr && length > 0) {
        // glibc's explicit_bzero: a store the optimiser keeps, without loading libcrypto.
        ::explicit_bzero(data, length);
    }
}

}  // namespace zotp
