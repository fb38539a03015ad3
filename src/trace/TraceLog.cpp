/*
 * Passes each traced text to one process-wide sink and drops it while none is installed.
 */
#include "trace/TraceLog.h"

namespace zotp {
namespace {

TraceSink& Sink() {
    static TraceSink sink;
    return sink;
}

}  // namespace

void TraceLog(const std::u16string& text) {
    if (Sink()) {
        Sink()(text);
    }
}

// Widens byte by byte, so only ASCII text arrives unchanged.
void TraceLog(const std::string& asciiText) {
    if (Sink()) {
        Sink()(std::u16string(asciiText.begin(), asciiText.end()));
    }
}

void SetTraceSink(TraceSink sink) {
    Sink() = std::move(sink);
}

}  // namespace zotp
