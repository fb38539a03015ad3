// The current language code (g_strLanType), shared with worker threads that look texts up.
#pragma once

#include <string>

namespace zotp {

// A copy of the current code, taken under the lock that guards it.
std::string GetLanType();

// Replaces the current code; a worker reading at the same time sees the old or the new one.
void SetLanType(const std::string& code);

}  // namespace zotp
