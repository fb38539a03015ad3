/*
 * Turns settings text into entries in two steps: a scan for lines the parser would misread, then
 * inih, which calls OnEntry once per setting. Both steps write to one SettingsText, and the parser
 * runs only when the scan finds nothing.
 */
#include "deploy/SettingsText.h"

#include <ini.h>

namespace zotp {
namespace {

int OnEntry(void* user, const char* section, const char* name, const char* value) {
    auto* parsed = static_cast<SettingsText*>(user);
    SettingsEntry entry;
    // Key "a" under [s] becomes "[s] a", so it cannot pass for a plain "a".
    entry.key = (section != nullptr && *section != '\0')
                    ? "[" + std::string(section) + "] " + (name != nullptr ? name : "")
                    : std::string(name != nullptr ? name : "");
    entry.value = value != nullptr ? value : "";
    parsed->entries.push_back(std::move(entry));
    // inih takes a zero return as an error on that line.
    return 1;
}

// Empty when every line fits the parser's line buffer and holds no NUL byte.
std::string LineFault(const std::string& text) {
    std::size_t line = 1;
    std::size_t length = 0;
    for (char c : text) {
        if (c == '\0') {
            return "line " + std::to_string(line) + " holds a NUL byte";
        }
        if (c == '\n') {
            ++line;
            // The 190th character of a line passes and the 191st is a fault; the newline is not
            // counted.
            length = 0;
        } else if (++length > kSettingsLineLimit) {
            return "line " + std::to_string(line) + " is longer than " +
                   std::to_string(kSettingsLineLimit) + " characters";
        }
    }
    return {};
}

}  // namespace

SettingsText ParseSettingsText(const std::string& text) {
    SettingsText parsed;
    if (std::string fault = LineFault(text); !fault.empty()) {
        parsed.faults.push_back(std::move(fault));
        return parsed;
    }
    parsed.readable = true;
    const int firstError = ini_parse_string(text.c_str(), OnEntry, &parsed);
    // A positive result is a line number: the entries gathered stay usable beside the fault. A
    // negative one means parsing itself failed, so partial entries are dropped.
    if (firstError > 0) {
        parsed.faults.push_back("line " + std::to_string(firstError) +
                                " is not a key = value setting (the first such line)");
    } else if (firstError < 0) {
        parsed.readable = false;
        parsed.entries.clear();
        parsed.faults.push_back("the text could not be parsed");
    }
    return parsed;
}

}  // namespace zotp
