#include "storage/Wipe.h"

#include <openssl/crypto.h>

namespace zotp {

void WipeString(std::string& text) {
    if (!text.empty()) {
        OPENSSL_cleanse(text.data(), text.size());
    }
    text.clear();
}

}  // namespace zotp
