/*
 * Turns loaded deployment settings into doctor results, appended in a fixed order: the system
 * file, the known keys that have a row in the report, the leftover problems, then the signing
 * anchor. All of it comes from the settings passed in and their report. The report's problems are
 * split: one that names a known key can explain that key's unusable row, and the others become
 * warnings unless the file check already covers them.
 */
#include <cstdio>

#include "cli/Doctor.h"
#include "deploy/DeploymentSettings.h"
#include "deploy/SettingKeys.h"

namespace zotp::cli {
namespace {

std::string OriginText(const SettingInForce& row) {
    switch (row.origin) {
        case SettingOrigin::Build:
            return "from the build";
        case SettingOrigin::SystemFile:
            return "from " + row.where;
        case SettingOrigin::Environment:
            return "from " + row.where + " (development)";
    }
    // Reached only if origin holds none of the values above; having no default lets the compiler
    // warn of an unhandled enumerator.
    return {};
}

// The mask drops the file-type bits, so 0100644 gives "0644". The longest result, "7777", fits the
// buffer with its terminator.
std::string ModeText(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

DoctorCheck SystemFileCheck(const DeploymentReport& report) {
    DoctorCheck c;
    c.check = "system settings file";
    const RootFileFacts& file = report.systemFile;
    switch (file.state) {
        case RootFileState::Absent:
            c.detail = report.systemFilePath + " is not there; the build's values are in force";
            break;
        case RootFileState::Used:
            c.detail = report.systemFilePath + " (owner root, mode " + ModeText(file.mode) + ")";
            break;
        case RootFileState::Unsafe:
            c.status = DoctorStatus::Failed;
            c.detail = file.why + "; the whole file is ignored";
            c.hint =
                "Make it a regular file owned by root and not writable by group or others, "
                "in folders with the same properties (chown root:root; chmod 0644).";
            break;
    }
    return c;
}

// The first match wins when a key has several problems. The pointer leads into report.problems, so
// it is valid only while that list is unchanged.
const SettingProblem* ProblemOf(const DeploymentReport& report, const std::string& key) {
    for (const SettingProblem& problem : report.problems) {
        if (problem.key == key) {
            return &problem;
        }
    }
    return nullptr;
}

}  // namespace

void CheckSettings(const DeploymentSettings& settings, std::vector<DoctorCheck>& out) {
    const DeploymentReport& report = settings.report;
    out.push_back(SystemFileCheck(report));
    for (const SettingKey& key : SettingKeys()) {
        const SettingInForce* row = report.Find(key.name);
        if (row == nullptr) {
            continue;
        }
        DoctorCheck c;
        c.check = std::string("setting ") + key.name;
        c.detail = key.show(settings) + " (" + OriginText(*row) + ")";
        if (!row->usable) {
            // The reason replaces the value set above; the general text serves when no problem
            // names this key.
            const SettingProblem* problem = ProblemOf(report, key.name);
            c.status = DoctorStatus::Failed;
            c.detail = (problem != nullptr ? problem->what : "the value is unusable") + " (" +
                       OriginText(*row) + ")";
            c.hint = "Correct " + std::string(key.name) + " in " + row->where +
                     " (see zentrel-otp.conf(5)); until then the setting is unusable.";
        }
        out.push_back(c);
    }
    // Unknown keys and lines that are no setting: ignored, so they change nothing.
    for (const SettingProblem& problem : report.problems) {
        // Known keys belong to the loop above. A problem without a key is skipped unless the file
        // was used, because SystemFileCheck has then reported the file's state; with a used file
        // it stands for a line that is no setting.
        const bool known = !problem.key.empty() && FindSettingKey(problem.key) != nullptr;
        const bool fileLevel =
            problem.key.empty() && report.systemFile.state != RootFileState::Used;
        if (known || fileLevel) {
            continue;
        }
        DoctorCheck c;
        c.status = DoctorStatus::Warning;
        c.check = "settings file line";
        c.detail = (problem.key.empty() ? "" : problem.key + ": ") + problem.what;
        c.hint = "Remove or correct it in " + problem.where + " (see zentrel-otp.conf(5)).";
        out.push_back(c);
    }
    DoctorCheck signing;
    signing.check = "signing anchor";
    // The anchor matters only under the Self policy, so any other policy passes here even with an
    // empty anchor.
    if (settings.updates != UpdatePolicy::Self) {
        signing.detail = std::string("not needed: updates = ") + UpdatePolicyName(settings.updates);
    } else if (settings.signingAnchorPem.empty()) {
        signing.status = DoctorStatus::Warning;
        signing.detail = "none: no downloaded installer can be trusted, so upgrades never run";
        signing.hint =
            "Set signing-anchor to the code-signing root's PEM file, or set "
            "updates = package when the package manager installs new versions.";
    } else {
        signing.detail = "present and parses";
    }
    out.push_back(signing);
}

}  // namespace zotp::cli
