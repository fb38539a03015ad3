// The system clipboard, Unicode text only.
#pragma once

#include <QString>
#include <string>

namespace zotp {

class Clipboard {
public:
    // Replaces the clipboard with `text`; true when the clipboard now holds exactly that text.
    static bool SetText(const QString& text);
    static bool SetText(const std::u16string& text);
    // The clipboard's text (empty when none or no application).
    static QString Text();
};

}  // namespace zotp
