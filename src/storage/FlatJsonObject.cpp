/*
 * Parses one flat JSON object in a single forward pass. Parse drives a Cursor, a view of the text
 * with a position that only moves forward, and takes a name, a colon and a value per round,
 * storing each accepted pair in file order. A refusal at any point ends the pass and clears what
 * was stored, so a caller sees either the whole object or no members. The text must stay alive
 * during the parse, but the stored strings are copies of their own.
 */
#include "storage/FlatJsonObject.h"

#include <cstdint>

#include "storage/Wipe.h"

namespace zotp {
namespace {

// Walks the text one token at a time; every method returns false at the first byte that
// does not fit the shape, and the whole parse is then refused.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos == m_text.size(); }

    void SkipSpace() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return;
            }
            ++m_pos;
        }
    }

    // Moves on only when the byte matches, so after false the caller can try another token at the
    // same place, as Parse does with '}' and then ','.
    bool Take(char expected) {
        if (m_pos < m_text.size() && m_text[m_pos] == expected) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // A string token, its escapes decoded into out (UTF-8).
    bool String(std::string& out) {
        out.clear();
        if (!Take('"')) {
            return false;
        }
        while (m_pos < m_text.size()) {
            // Unsigned, because where char is signed a UTF-8 byte from 0x80 up would be negative
            // and fail the control character test below.
            const unsigned char c = static_cast<unsigned char>(m_text[m_pos++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return false;  // a raw control character: not JSON
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (!Escape(out)) {
                return false;
            }
        }
        return false;  // no closing quote
    }

private:
    bool Escape(std::string& out) {
        if (m_pos >= m_text.size()) {
            return false;
        }
        const char c = m_text[m_pos++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                return Unicode(out);
            default:
                return false;
        }
    }

    bool Hex4(std::uint32_t& value) {
        // m_pos never passes the size, so this subtraction cannot wrap around.
        if (m_text.size() - m_pos < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_pos++];
            std::uint32_t digit;
            if (c >= '0' && c <= '9') {
                digit = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
            // The first digit ends up highest: "20AC" builds 0x2, 0x20, 0x20A, 0x20AC.
            value = value << 4 | digit;
        }
        return true;
    }

    // \uXXXX, a pair of them for a character beyond the basic plane. A half of a pair
    // alone names no character and is refused.
    bool Unicode(std::string& out) {
        std::uint32_t code;
        if (!Hex4(code)) {
            return false;
        }
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low;
            if (!Take('\\') || !Take('u') || !Hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            // Each half carries 10 bits. For D83D DE00 that is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code & 0x3FF) << 10) + (low & 0x3FF);
        }
        AppendUtf8(code, out);
        return true;
    }

    // Picks one to four bytes by the size of the code; 0x20AC takes three and becomes E2 82 AC.
    // Unicode has already refused lone halves, and the highest pair gives 0x10FFFF, so four bytes
    // are enough.
    static void AppendUtf8(std::uint32_t code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

bool FlatJsonObject::Parse(std::string_view text) {
    Clear();
    Cursor cursor(text);
    cursor.SkipSpace();
    if (!cursor.Take('{')) {
        return false;
    }
    cursor.SkipSpace();
    bool ok = true;
    // An empty object skips the loop and is accepted. Inside the loop a comma leads back to a
    // mandatory name, so a trailing comma is refused.
    if (!cursor.Take('}')) {
        for (;;) {
            std::string name;
            std::string value;
            cursor.SkipSpace();
            ok = cursor.String(name);
            if (ok) {
                cursor.SkipSpace();
                ok = cursor.Take(':');
            }
            if (ok) {
                cursor.SkipSpace();
                // The duplicate check compares decoded names, so a name spelled with escapes still
                // collides with its plain spelling.
                ok = cursor.String(value) && Find(name) == nullptr;
            }
            if (!ok) {
                // This value has not joined m_members, so the Clear below would miss it; whatever
                // was decoded so far is wiped here.
                WipeString(value);
                break;
            }
            m_members.emplace_back(std::move(name), std::move(value));
            cursor.SkipSpace();
            if (cursor.Take('}')) {
                break;
            }
            if (!cursor.Take(',')) {
                ok = false;
                break;
            }
        }
    }
    if (ok) {
        cursor.SkipSpace();
        // Anything but white space after the closing brace refuses the whole text, even though the
        // members were all good.
        ok = cursor.AtEnd();
    }
    if (!ok) {
        Clear();
    }
    return ok;
}

// A linear search; Parse keeps names unique, so the first match is the only one. The pointer
// refers into m_members and must not be used after the next Parse or Clear, or once the object is
// gone.
const std::string* FlatJsonObject::Find(std::string_view name) const {
    for (const auto& member : m_members) {
        if (member.first == name) {
            return &member.second;
        }
    }
    return nullptr;
}

// Runs at the start of each Parse, after a refused one and in the destructor. The values are wiped
// before the vector lets go of them, since clear() alone would release their memory with the text
// still in it.
void FlatJsonObject::Clear() {
    for (auto& member : m_members) {
        WipeString(member.second);
    }
    m_members.clear();
}

}  // namespace zotp
