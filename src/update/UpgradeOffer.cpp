/*
 * Asks the server for its newest version and, if that is newer than the program's own, stores it
 * with its address for the whole process. Setter and getter copy both strings under one lock, so a
 * reader never sees the address of one offer with the version of another.
 */
#include "update/UpgradeOffer.h"

#include <mutex>

#include "trace/TraceLog.h"
#include "update/VersionRules.h"

namespace zotp {
namespace {

std::mutex g_upgradeLock;
std::string g_strUpgradeUrl;
std::string g_strUpgradeVersion;

}  // namespace

void SetUpgradeOffer(const UpgradeOffer& offer) {
    std::lock_guard hold(g_upgradeLock);
    g_strUpgradeUrl = offer.url;
    g_strUpgradeVersion = offer.version;
}

UpgradeOffer GetUpgradeOffer() {
    std::lock_guard hold(g_upgradeLock);
    return {g_strUpgradeUrl, g_strUpgradeVersion};
}

VersionCheck RunVersionCheck(const GetVersionOperation& getVersion, const std::string& ownVersion,
                             std::u16string& resultText) {
    std::string newest;
    std::string url;
    // An empty operation yields a text other than "OK" and so takes the ordinary failure path.
    resultText = getVersion ? getVersion(newest, url) : std::u16string(u"no version operation");
    if (resultText != u"OK") {
        TraceLog(u"GetVersion err=" + resultText);
        return VersionCheck::kFailed;
    }
    // Returning here leaves an earlier stored offer in place.
    if (!IsNewerVersion(newest, ownVersion)) {
        TraceLog("no newer version: server " + newest + ", own " + ownVersion);
        return VersionCheck::kNotNewer;
    }
    TraceLog("newer version " + newest + " at " + url);
    SetUpgradeOffer({url, newest});
    return VersionCheck::kNewer;
}

}  // namespace zotp
