// The text of the system settings file: "key = value" lines, comments (# or ;) and blank
// lines, read with inih. Turns the text into entries; judging them is the key table's job.
#pragma once

#include <string>
#include <vector>

namespace zotp {

struct SettingsEntry {
    std::string key;  // "[section] key" for a key under a section heading
    std::string value;
};

struct SettingsText {
    bool readable = false;               // false: the file as a whole is not usable
    std::vector<SettingsEntry> entries;  // in the order of the file
    std::vector<std::string> faults;     // lines that are no setting, as sentences
};

// The longest line the parser reads whole; a longer one makes the text unreadable rather
// than letting its tail count as a line of its own.
inline constexpr std::size_t kSettingsLineLimit = 190;

SettingsText ParseSettingsText(const std::string& text);

}  // namespace zotp
