/*
 * Screens a web address and hands it to the desktop, or to the test's function when one is set.
 * Open checks IsAllowed before either, so a test function receives only accepted addresses.
 */
#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace zotp {

namespace {

std::function<bool(const QUrl&)>& TestOpener() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

}  // namespace

bool UrlOpener::IsAllowed(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    // An address without a scheme counts as relative and stops here, as does one with no host,
    // such as a mailto address.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

bool UrlOpener::Open(const QString& address) {
    if (!IsAllowed(address)) {
        return false;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (TestOpener()) {
        return TestOpener()(url);
    }
    return QDesktopServices::openUrl(url);
}

void UrlOpener::SetOpenerForTest(std::function<bool(const QUrl&)> opener) {
    TestOpener() = std::move(opener);
}

}  // namespace zotp
