#include "storage/Wipe.h"

#include <openssl/crypto.h>

namespace zotp {

void WipeString(std::string& text) {
    if (!text.empty()) {
        OPENSSL_cleanse(text.data(), text.size());
    }
    text.clear();
}

void WipeString(std::u16string& text) {
    if (!text.empty()) {
        OPENSSL_cleanse(text.data(), text.size() * sizeof(char16_t));
    }
    text.clear();
}

}  // namespace zotp
