#include "storage/Wipe.h"

#include "crypto/SecureWipe.h"

namespace zotp {

// The whole buffer, not only the current text: a secret that was shortened in place
// (resize, pop_back) left its tail behind the end. Growing to the capacity never moves
// the buffer.
void WipeString(std::string& text) {
    text.resize(text.capacity());
    SecureWipe(text.data(), text.size());
    text.clear();
}

void WipeString(std::u16string& text) {
    text.resize(text.capacity());
    SecureWipe(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

}  // namespace zotp
