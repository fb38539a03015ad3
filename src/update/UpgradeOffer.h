// The newer version the server offers: its download address (g_strUpgradeUrl) and its
// version, written by the start-up and tray checks and read by the download. Two checks may
// run at once, so both live behind one lock and are always read and written together.
#pragma once

#include <functional>
#include <string>

namespace zotp {

struct UpgradeOffer {
    std::string url;      // as the server gave it
    std::string version;  // the version the server announced with it
};

void SetUpgradeOffer(const UpgradeOffer& offer);
UpgradeOffer GetUpgradeOffer();

enum class VersionCheck {
    kFailed,    // the server's result text was not "OK"
    kNewer,     // the server offers a newer version; the offer is stored
    kNotNewer,  // nothing newer (also an unreadable version)
};

// The server operation GetVersion: result text, newest version, download address.
using GetVersionOperation =
    std::function<std::u16string(std::string& newestVersion, std::string& downloadUrl)>;

// One version check: asks the server, compares as dotted numbers with ownVersion, stores
// the offer when it is newer. resultText gets the server operation's result text.
VersionCheck RunVersionCheck(const GetVersionOperation& getVersion, const std::string& ownVersion,
                             std::u16string& resultText);

}  // namespace zotp
