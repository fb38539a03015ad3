// Parsing of outside text as JSON: server answers, the settings files and the language
// catalogue. jsoncpp throws on input nested deeper than its stack limit (and may throw
// on other damage); here every such failure is unreadable input, never the end of the
// process, on whichever thread parses.
#pragma once

#include <json/value.h>

#include <string_view>

namespace zotp {

// Parses the whole text (comments allowed, not kept). True with the document in out;
// false, with out null, for text that is not one JSON document.
bool ParseJsonText(std::string_view text, Json::Value& out);

}  // namespace zotp
