// lanType.json: the interface language the user chose.
#pragma once

#include <string>

namespace zotp {

// The language code from lanType.json in the per-user data folder; empty when the
// file is missing, damaged, or holds no string "lanType".
std::string ReadLanType();

// Writes {"lanType":code} to lanType.json; true only when the file was written.
bool WriteLanType(const std::string& code);

}  // namespace zotp
