#include "storage/Wipe.h"

#include "crypto/SecureWipe.h"

namespace zotp {

void WipeString(std::string& text) {
    SecureWipe(text.data(), text.size());
    text.clear();
}

void WipeString(std::u16string& text) {
    SecureWipe(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

}  // namespace zotp
