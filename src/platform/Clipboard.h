// The system clipboard, Unicode text only.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

namespace zotp {

class Clipboard {
public:
    // Replaces the clipboard with `text`; true when the clipboard now holds exactly that text.
    static bool SetText(const QString& text);
    static bool SetText(const std::u16string& text);
    // Replaces the clipboard with a secret `text` (a one-time code), marked with the hint
    // (x-kde-passwordManagerHint: secret) that keeps clipboard histories and password
    // managers from storing it. True when the clipboard now holds exactly that text.
    static bool SetSecretText(const QString& text);
    // Empties the clipboard only while it still holds exactly `text`: whatever was copied
    // since stays.
    static void ClearIfHolds(const QString& text);
    // True while the clipboard holds exactly `text` (never for an empty one).
    static bool Holds(const QString& text);
    // The clipboard's data of one format (empty when none).
    static QByteArray Data(const QString& mimeType);
    // The clipboard's text (empty when none or no application).
    static QString Text();
};

}  // namespace zotp
