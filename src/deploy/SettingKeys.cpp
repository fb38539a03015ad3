/*
 * Defines how each deployment setting is taken, switched off and shown. A row of kKeys ties the
 * setting's name and its environment variable to three functions: Take checks a text and stores
 * it, Disable puts in the value that applies after a refusal, and Show gives the text for display.
 * A Take that fails leaves a reason in why, and choosing to call Disable is up to the caller. The
 * functions share no state beyond the DeploymentSettings passed in, and callers reach them through
 * SettingKeys or FindSettingKey.
 */
#include "deploy/SettingKeys.h"

#include <array>
#include <vector>

#include "BuildSettings.h"
#include "deploy/DeploymentSettings.h"
#include "deploy/LockPolicy.h"
#include "deploy/RootOwnedFile.h"
#include "deploy/SettingChecks.h"

namespace zotp {
namespace {

// Below the 1 MiB limit in CheckCertificatePem, so for PEM files this is the limit that applies.
constexpr std::size_t kPemFileLimit = 256 * 1024;

// The source decides how far the file is checked: a path from the environment may name any
// readable regular file, while a path from any other source must pass the root-ownership walk. On
// failure pem may have been cleared or hold refused text, so callers pass a local string.
bool ReadPem(const std::string& path, ValueSource source, std::string& pem, std::string& why) {
    if (source == ValueSource::Environment) {
        if (!ReadPlainFile(path, kPemFileLimit, pem)) {
            why = "names no readable regular file";
            return false;
        }
    } else {
        const RootFileFacts facts = ReadRootOwnedFile(path, kPemFileLimit, pem);
        if (facts.state != RootFileState::Used) {
            why = "names a file that cannot be used: " + facts.why;
            return false;
        }
    }
    return CheckCertificatePem(pem, why);
}

bool TakeServer(const std::string& text, ValueSource, DeploymentSettings& s, std::string& why) {
    // The fields can be passed directly because CheckServer writes them only after every test has
    // passed.
    return CheckServer(text, s.serverHost, s.serverPort, why);
}
void DisableServer(DeploymentSettings& s) {
    // The empty host is what marks the server as unusable; ShowServer tests it and ignores the
    // port.
    s.serverHost.clear();
    s.serverPort = 0;
}
std::string ShowServer(const DeploymentSettings& s) {
    if (s.serverHost.empty()) {
        return "none";
    }
    // A colon in the stored host means an IPv6 address, kept without brackets. They are put back
    // so that the port can be told apart: `::1` with 443 shows as `[::1]:443`.
    const bool v6 = s.serverHost.find(':') != std::string::npos;
    return (v6 ? "[" + s.serverHost + "]" : s.serverHost) + ":" + std::to_string(s.serverPort);
}

bool TakeTrustAnchor(const std::string& text, ValueSource source, DeploymentSettings& s,
                     std::string& why) {
    // A local string, because the file readers clear their output first; reading into the setting
    // would lose the earlier anchor when the new file is refused.
    std::string pem;
    if (!ReadPem(text, source, pem, why)) {
        return false;
    }
    // The PEM text and its file name change together. ShowTrustAnchor depends on this: a PEM text
    // without a file name is shown as built in.
    s.trustAnchorPem = pem;
    s.trustAnchorFile = text;
    return true;
}
void DisableTrustAnchor(DeploymentSettings& s) {
    s.trustAnchorPem.clear();
    s.trustAnchorFile.clear();
}
std::string ShowTrustAnchor(const DeploymentSettings& s) {
    if (s.trustAnchorPem.empty()) {
        return "none";
    }
    return s.trustAnchorFile.empty() ? "built in" : s.trustAnchorFile;
}

bool TakeSigningAnchor(const std::string& text, ValueSource source, DeploymentSettings& s,
                       std::string& why) {
    // Kept apart from the setting until the file has passed, as in TakeTrustAnchor.
    std::string pem;
    if (!ReadPem(text, source, pem, why)) {
        return false;
    }
    s.signingAnchorPem = pem;
    s.signingAnchorFile = text;
    return true;
}
void DisableSigningAnchor(DeploymentSettings& s) {
    s.signingAnchorPem.clear();
    // Cleared along with the PEM text, so that a refused file's name is not left behind.
    s.signingAnchorFile.clear();
}
std::string ShowSigningAnchor(const DeploymentSettings& s) {
    if (s.signingAnchorPem.empty()) {
        return "none";
    }
    return s.signingAnchorFile.empty() ? "built in" : s.signingAnchorFile;
}

bool TakeHelpUrl(const std::string& text, ValueSource, DeploymentSettings& s, std::string& why) {
    if (!CheckHelpUrl(text, why)) {
        return false;
    }
    s.helpUrl = text;
    return true;
}
void DisableHelpUrl(DeploymentSettings& s) {
    s.helpUrl.clear();
}
std::string ShowHelpUrl(const DeploymentSettings& s) {
    return s.helpUrl.empty() ? "none" : s.helpUrl;
}

bool TakeClientKey(const std::string& text, ValueSource, DeploymentSettings& s, std::string& why) {
    if (!CheckClientKey(text, why)) {
        return false;
    }
    s.clientKey = text;
    return true;
}
void DisableClientKey(DeploymentSettings& s) {
    s.clientKey.clear();
}
std::string ShowClientKey(const DeploymentSettings& s) {
    // Tells only whether a key is there; the key itself does not go into displayed text.
    return s.clientKey.empty() ? "not set" : "set";
}

bool TakeDeadline(const std::string& text, ValueSource, DeploymentSettings& s, std::string& why) {
    // CheckSeconds leaves the deadline alone on failure, so the earlier value stands until
    // DisableDeadline replaces it.
    return CheckSeconds(text, s.requestDeadlineSec, why);
}
// A request never goes unbounded: the build's deadline stays.
void DisableDeadline(DeploymentSettings& s) {
    s.requestDeadlineSec = build::kRequestDeadlineSec;
}
std::string ShowDeadline(const DeploymentSettings& s) {
    return std::to_string(s.requestDeadlineSec) + " s";
}

bool TakeUpdates(const std::string& text, ValueSource, DeploymentSettings& s, std::string& why) {
    if (!ParseUpdatePolicy(text, s.updates)) {
        why = "is not one of self, package, off";
        return false;
    }
    return true;
}
// An administrator who wrote something here did not want the program to update itself.
void DisableUpdates(DeploymentSettings& s) {
    s.updates = UpdatePolicy::Off;
}
std::string ShowUpdates(const DeploymentSettings& s) {
    return UpdatePolicyName(s.updates);
}

bool TakeKeyProtection(const std::string& text, ValueSource, DeploymentSettings& s,
                       std::string& why) {
    // The match is exact: `TPM` or a trailing blank is refused, and DisableKeyProtection then
    // applies.
    if (text != "compatible" && text != "hardened" && text != "tpm" && text != "best") {
        why = "is not one of compatible, hardened, tpm, best";
        return false;
    }
    s.keyProtection = text;
    return true;
}
// An administrator who wrote something here wanted more than the compatible seal; hardened
// is stronger and, unlike tpm, binds the file to no device.
void DisableKeyProtection(DeploymentSettings& s) {
    s.keyProtection = "hardened";
}
std::string ShowKeyProtection(const DeploymentSettings& s) {
    return s.keyProtection;
}

bool TakeTpmDevice(const std::string& text, ValueSource, DeploymentSettings& s, std::string& why) {
    if (!CheckTcti(text, why)) {
        return false;
    }
    // Only the form of the text has been checked; no device is opened here, so a well-formed name
    // of an absent TPM is accepted.
    s.tpmDevice = text;
    return true;
}
// No TPM is used: a tpm policy then fails with its own message, best falls back to hardened.
void DisableTpmDevice(DeploymentSettings& s) {
    s.tpmDevice.clear();
}
std::string ShowTpmDevice(const DeploymentSettings& s) {
    return s.tpmDevice.empty() ? "none" : s.tpmDevice;
}

bool TakeLock(const std::string& text, ValueSource, DeploymentSettings& s, std::string& why) {
    std::vector<std::string> unread;
    // Parsed only to collect unreadable words; the policy it returns is dropped. ParseLockPolicy
    // would skip a bad word and keep the rest, but here one bad word refuses the whole text:
    // `suspend,idle:0` is refused because of `idle:0`.
    ParseLockPolicy(text, &unread);
    if (!unread.empty()) {
        why = "has a word that is not never, screen-lock, suspend or idle:MINUTES (1 to " +
              std::to_string(kMaxIdleMinutes) + "): " + unread.front();
        return false;
    }
    // Stored as written, with its case and blanks, so whoever uses it has to run it through
    // ParseLockPolicy again.
    s.lockPolicy = text;
    return true;
}
// An administrator who wrote something here wanted the key locked away at some point: it is
// at the session's lock and before a sleep, which never interrupt work at the desk.
void DisableLock(DeploymentSettings& s) {
    s.lockPolicy = "screen-lock,suspend";
}
std::string ShowLock(const DeploymentSettings& s) {
    return s.lockPolicy;
}

// A new setting needs a row here to be found by name or listed. The fields are positional: name,
// environment variable, Take, Disable, Show. Several of these functions have the same signature,
// so a swapped pair would still compile.
constexpr std::array kKeys{
    SettingKey{"server", "ZOTP_SERVER", TakeServer, DisableServer, ShowServer},
    SettingKey{"trust-anchor", "ZOTP_TRUST_ANCHOR", TakeTrustAnchor, DisableTrustAnchor,
               ShowTrustAnchor},
    SettingKey{"signing-anchor", "ZOTP_SIGNING_ANCHOR", TakeSigningAnchor, DisableSigningAnchor,
               ShowSigningAnchor},
    SettingKey{"help-url", "ZOTP_HELP_URL", TakeHelpUrl, DisableHelpUrl, ShowHelpUrl},
    SettingKey{"client-key", "ZOTP_CLIENT_KEY", TakeClientKey, DisableClientKey, ShowClientKey},
    SettingKey{"request-deadline", "ZOTP_REQUEST_DEADLINE", TakeDeadline, DisableDeadline,
               ShowDeadline},
    SettingKey{"updates", "ZOTP_UPDATES", TakeUpdates, DisableUpdates, ShowUpdates},
    SettingKey{"key-protection", "ZOTP_KEY_PROTECTION", TakeKeyProtection, DisableKeyProtection,
               ShowKeyProtection},
    SettingKey{"lock", "ZOTP_LOCK", TakeLock, DisableLock, ShowLock},
    SettingKey{"tpm-device", "ZOTP_TPM", TakeTpmDevice, DisableTpmDevice, ShowTpmDevice},
};

}  // namespace

// The span views a constant array with static storage, so it and pointers to its rows stay valid
// for the whole run. The rows come in the order of the table.
std::span<const SettingKey> SettingKeys() {
    return kKeys;
}

// An exact, case-sensitive search by setting name, not by environment variable. An unknown name
// gives nullptr, which the caller has to test for.
const SettingKey* FindSettingKey(std::string_view name) {
    for (const SettingKey& key : kKeys) {
        if (name == key.name) {
            return &key;
        }
    }
    return nullptr;
}

}  // namespace zotp
