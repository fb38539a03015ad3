/*
 * Builds the deployment settings in layers: build values first, then the system settings file,
 * then environment variables, so the last layer to give a key decides it. Take applies one value
 * from either outer layer and records in s.report where it came from and whether it could be used.
 * That needs a row for each key beforehand, which LoadDeploymentSettings adds before it reads the
 * file. GetDeploymentSettings keeps one loaded result for the process and traces its problems.
 */
#include "deploy/DeploymentSettings.h"

#include <cstdlib>
#include <map>
#include <set>

#include "BuildSettings.h"
#include "deploy/CommonDataDir.h"
#include "deploy/SettingKeys.h"
#include "deploy/SettingsText.h"
#include "trace/TraceLog.h"

namespace zotp {
namespace {

// An empty variable counts as unset, so it cannot blank a value from the file or the build.
const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

}  // namespace

// Accepts host, host:port and [host]:port. Brackets let an IPv6 address keep its colons:
// [::1]:8443 gives ::1 and 8443, while a bare ::1 fails because nothing stands before its first
// colon. Without a port the caller's value stays in port. On failure host may already have
// changed, port has not.
bool SplitHostPort(const std::string& text, std::string& host, int& port) {
    std::string rest;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) {
            return false;
        }
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
    } else {
        const auto colon = text.find(':');
        host = text.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : text.substr(colon);
    }
    if (host.empty()) {
        return false;
    }
    if (rest.empty()) {
        return true;
    }
    // A colon and one to five characters: the limit keeps value at 99999 or less, so it cannot
    // overflow before the range check.
    if (rest.front() != ':' || rest.size() < 2 || rest.size() > 6) {
        return false;
    }
    int value = 0;
    for (char c : rest.substr(1)) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) {
        return false;
    }
    port = value;
    return true;
}

namespace {

constexpr std::size_t kSystemFileLimit = 64 * 1024;

SettingInForce* RowOf(DeploymentReport& report, const char* key) {
    for (SettingInForce& row : report.inForce) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

// A refused value does not fall back to an earlier layer: disable runs and the row becomes
// unusable, even if the file gave a good value. A good environment value after a bad one in the
// file makes the row usable again, while the file's problem stays listed.
void Take(const SettingKey& key, const std::string& text, ValueSource source,
          const std::string& where, DeploymentSettings& s) {
    SettingInForce& row = *RowOf(s.report, key.name);
    row.origin =
        source == ValueSource::SystemFile ? SettingOrigin::SystemFile : SettingOrigin::Environment;
    row.where = where;
    std::string why;
    row.usable = key.take(text, source, s, why);
    if (!row.usable) {
        key.disable(s);
        s.report.problems.push_back(
            {where, key.name, "the value " + why + "; the setting is unusable"});
    }
}

// A key given more than once (also through a continuation line) is ambiguous: unusable.
void TakeFileEntries(const std::vector<SettingsEntry>& entries, const std::string& path,
                     DeploymentSettings& s) {
    // Counting comes first, so that a repeated key is known at its first entry and none of its
    // values is tried.
    std::map<std::string, int> counts;
    for (const SettingsEntry& entry : entries) {
        ++counts[entry.key];
    }
    std::set<std::string> taken;
    for (const SettingsEntry& entry : entries) {
        const SettingKey* key = FindSettingKey(entry.key);
        if (key == nullptr) {
            s.report.problems.push_back({path, entry.key, "unknown setting; ignored"});
            continue;
        }
        // Later entries of a key are skipped, so a repeated key is reported once.
        if (!taken.insert(entry.key).second) {
            continue;
        }
        if (counts[entry.key] == 1) {
            Take(*key, entry.value, ValueSource::SystemFile, path, s);
            continue;
        }
        SettingInForce& row = *RowOf(s.report, key->name);
        row = {key->name, SettingOrigin::SystemFile, path, false};
        key->disable(s);
        s.report.problems.push_back(
            {path, key->name, "the setting is given more than once; it is unusable"});
    }
}

void ReadSystemFile(DeploymentSettings& s) {
    DeploymentReport& report = s.report;
    report.systemFilePath = SystemSettingsPath();
    std::string text;
    report.systemFile = ReadRootOwnedFile(report.systemFilePath, kSystemFileLimit, text);
    if (report.systemFile.state == RootFileState::Unsafe) {
        report.problems.push_back({report.systemFilePath, "",
                                   report.systemFile.why + "; the file is ignored as a whole"});
    }
    // Unsafe has been reported above; any other state but Used ends here without a problem entry,
    // and the build values stand.
    if (report.systemFile.state != RootFileState::Used) {
        return;
    }
    const SettingsText parsed = ParseSettingsText(text);
    for (const std::string& fault : parsed.faults) {
        report.problems.push_back({report.systemFilePath, "",
                                   fault + (parsed.readable ? "; the line is ignored"
                                                            : "; the file is ignored as a whole")});
    }
    if (!parsed.readable) {
        // The file could be read but not parsed, so the state moves away from Used; otherwise the
        // report would show the file as in force.
        report.systemFile.state = RootFileState::Unsafe;
        report.systemFile.why = parsed.faults.empty() ? "unreadable" : parsed.faults.front();
        return;
    }
    TakeFileEntries(parsed.entries, report.systemFilePath, s);
}

void ReadEnvironment(DeploymentSettings& s) {
    for (const SettingKey& key : SettingKeys()) {
        if (const char* value = Env(key.envName)) {
            Take(key, value, ValueSource::Environment, key.envName, s);
        }
    }
}

void TraceProblems(const DeploymentReport& report) {
    for (const SettingProblem& problem : report.problems) {
        TraceLog("deployment settings: " + problem.where +
                 (problem.key.empty() ? "" : " " + problem.key) + ": " + problem.what);
    }
}

}  // namespace

std::string SystemSettingsPath() {
    const char* path = Env("ZOTP_SYSTEM_SETTINGS");
    return path != nullptr ? path : build::kSystemSettingsFile;
}

// Reads the file and the environment anew on each call and traces nothing; the problems stay in
// the report for the caller.
DeploymentSettings LoadDeploymentSettings() {
    DeploymentSettings s;
    s.serverHost = build::kServerHost;
    s.serverPort = build::kServerPort;
    s.trustAnchorPem = build::kTrustAnchorPem;
    s.clientKey = build::kClientKey;
    s.helpUrl = build::kHelpUrl;
    s.signingAnchorPem = build::kSigningAnchorPem;
    s.commonDataDir = CommonDataDirSetting();
    s.requestDeadlineSec = build::kRequestDeadlineSec;
    s.keyProtection = build::kKeyProtection;
    s.tpmDevice = build::kTpmDevice;
    s.lockPolicy = build::kLockPolicy;
    ParseUpdatePolicy(build::kUpdates, s.updates);
    for (const SettingKey& key : SettingKeys()) {
        s.report.inForce.push_back({key.name, SettingOrigin::Build, "", true});
    }
    ReadSystemFile(s);
    ReadEnvironment(s);
    return s;
}

// The static is filled on the first call, once even with several threads, so later changes to the
// file or the environment are not seen. TraceProblems runs during that filling, so nothing it
// reaches may call this function.
const DeploymentSettings& GetDeploymentSettings() {
    static const DeploymentSettings settings = [] {
        DeploymentSettings loaded = LoadDeploymentSettings();
        TraceProblems(loaded.report);
        return loaded;
    }();
    return settings;
}

}  // namespace zotp
