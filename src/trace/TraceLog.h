// The diagnostic trace hook. The shipped program traces nothing; a test or a debugging
// session may install a sink. Never pass a secret (PIN, password, key) to it.
#pragma once

#include <functional>
#include <string>

namespace zotp {

using TraceSink = std::function<void(const std::u16string&)>;

void TraceLog(const std::u16string& text);
void TraceLog(const std::string& asciiText);

// Installs a sink (an empty one restores the silent default). Not thread-safe against
// concurrent TraceLog calls: install it before any worker starts.
void SetTraceSink(TraceSink sink);

}  // namespace zotp
