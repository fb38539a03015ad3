// Bounded reading of the small files the program reads: settings files in the data
// folder and the language catalogue. Whatever sits at such a path (a link to a device,
// a FIFO, a file that keeps growing) can neither block the reader nor make it read
// without end.
#pragma once

#include <cstddef>
#include <string>

namespace zotp {

// The most the settings files (config.json, lanType.json, point.json) can hold: far
// beyond four sealed keys, a login and a device identifier.
inline constexpr std::size_t kSettingsFileLimit = 64 * 1024;

// Reads the whole file into out when it is a regular file (links to one are followed)
// of at most maxBytes bytes. False, with out empty, for a missing or unreadable path,
// anything that is not a regular file, and a file larger than maxBytes; opening never
// waits on a FIFO.
bool ReadSmallFile(const std::string& path, std::size_t maxBytes, std::string& out);

}  // namespace zotp
