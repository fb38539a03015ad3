#include "i18n/DefaultLanguage.h"

#include <cstdlib>
#include <string_view>

namespace zotp {

std::string LanTypeFromLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    // The usual locale precedence: an empty variable counts as unset.
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value != nullptr && *value != '\0') {
            return std::string_view(value).starts_with("zh") ? "chs" : "eng";
        }
    }
    return "eng";
}

std::string UserDefaultLanType() {
    return LanTypeFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                             std::getenv("LANG"));
}

}  // namespace zotp
