// The file layer under config.json, point.json and lanType.json: each is one JSON
// object, rendered compact (members in ascending byte order, no spaces) on one line
// that ends in CR LF, the line break the files have always had on disk.
#pragma once

#include <json/value.h>

#include <string>

namespace zotp {

// Reads the whole file (up to the first 0xFF byte, which no file we write contains)
// and parses it, comments allowed. True only for a regular file within
// kSettingsFileLimit whose top level is an object; otherwise the file counts as
// damaged and out is left null.
bool ReadJsonObject(const std::string& path, Json::Value& out);

// The exact bytes written for a document.
std::string RenderCompact(const Json::Value& document);

// Whether every string and member name in the document is well-formed UTF-8. The writer
// renders text as \u escapes and would silently change anything else (a login read back
// would no longer be the one the server knows), so such a document is never written.
bool IsUtf8Document(const Json::Value& document);

// Writes the document through WriteFileAtomically; false, writing nothing, for a document
// that is not all UTF-8.
bool WriteJsonObject(const std::string& path, const Json::Value& document);

// Writes an unnamed temporary file (0600) in the target's folder, flushes it to disk,
// names it and renames it over the target, so the old file stays whole until the new
// one is complete and a write cut short leaves no copy behind. True only when the new
// content is in place.
bool WriteFileAtomically(const std::string& path, const std::string& bytes);

// The member as a string; empty when it is missing or not a string.
std::string StringMember(const Json::Value& object, const char* name);

}  // namespace zotp
