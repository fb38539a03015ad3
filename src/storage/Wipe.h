// Overwrites secrets (PIN copies, sealing keys, open key text) before their memory is
// released, in a way the compiler may not drop as a dead store.
#pragma once

#include <string>

namespace zotp {

void WipeString(std::string& text);
void WipeString(std::u16string& text);

}  // namespace zotp
