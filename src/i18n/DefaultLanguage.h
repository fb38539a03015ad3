// The user's default interface language, taken from the locale.
#pragma once

#include <string>

namespace zotp {

// The first set, non-empty value of LC_ALL, LC_MESSAGES and LANG (null means unset) decides:
// one starting with "zh" gives "chs", anything else (also none at all) "eng".
std::string LanTypeFromLocale(const char* lcAll, const char* lcMessages, const char* lang);

// LanTypeFromLocale of this process's environment.
std::string UserDefaultLanType();

}  // namespace zotp
