// Opens web addresses in the user's browser; only http and https addresses with a host are
// accepted, so no outside text can start a program or open a local file.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace zotp {

class UrlOpener {
public:
    // True for an absolute http or https address with a host.
    static bool IsAllowed(const QString& address);
    // Opens `address` when IsAllowed; false otherwise or when the desktop refused.
    static bool Open(const QString& address);
    // Replaces the desktop opener (tests); an empty function restores the desktop's.
    static void SetOpenerForTest(std::function<bool(const QUrl&)> opener);
};

}  // namespace zotp
