// A strict reader for the shape config.json has on disk: one JSON object whose members
// are all strings. It needs no JSON library, so a program that only reads such a file
// (the companion's code front) loads none. Text of any other shape (comments, numbers,
// nesting, a byte order mark, raw control characters, escapes that name no character) is
// refused rather than guessed at; the caller then reads it with the JSON library, which
// gives every value this reader gives for the text it takes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zotp {

class FlatJsonObject {
public:
    FlatJsonObject() = default;
    ~FlatJsonObject() { Clear(); }
    FlatJsonObject(const FlatJsonObject&) = delete;
    FlatJsonObject& operator=(const FlatJsonObject&) = delete;

    // True when the whole text is one object of string members, with JSON white space
    // around and between its tokens and no member named twice. False otherwise, with no
    // members kept.
    bool Parse(std::string_view text);

    // The member's decoded text, or nullptr when the object has no member of that name.
    const std::string* Find(std::string_view name) const;

    std::size_t size() const { return m_members.size(); }
    const std::vector<std::pair<std::string, std::string>>& members() const { return m_members; }

    // Forgets the members, wiping their text.
    void Clear();

private:
    std::vector<std::pair<std::string, std::string>> m_members;
};

}  // namespace zotp
