/*
 * Runs the doctor subcommand: groups of checks append their findings to one list, which is then
 * printed as text or JSON. The call order in RunDoctor is the order of the report. Both output
 * forms and the exit status are worked out from the finished list, and a check reports trouble by
 * adding an entry, not by a return value.
 */
#include <iostream>

#include "cli/Commands.h"
#include "cli/Doctor.h"
#include "cli/JsonOutput.h"
#include "deploy/DeploymentSettings.h"

namespace zotp::cli {

const char* DoctorStatusName(DoctorStatus status) {
    switch (status) {
        case DoctorStatus::Ok:
            return "ok";
        case DoctorStatus::Warning:
            return "warning";
        case DoctorStatus::Failed:
            return "failed";
        case DoctorStatus::NotChecked:
            return "not checked";
    }
    // Reached only by a value outside the enum, which is shown as failed and not passed off as
    // fine.
    return "failed";
}

std::string DoctorText(const std::vector<DoctorCheck>& checks) {
    std::string text;
    for (const DoctorCheck& c : checks) {
        std::string status = DoctorStatusName(c.status);
        // The longest name, "not checked", has 11 characters, so 12 keeps one space before the
        // check. The hint line is indented by the same width.
        status.resize(12, ' ');
        text += status + c.check + ": " + c.detail + "\n";
        if (!c.hint.empty()) {
            text += std::string(12, ' ') + "-> " + c.hint + "\n";
        }
    }
    return text;
}

std::string DoctorJson(const std::vector<DoctorCheck>& checks) {
    std::string json = "{\"ok\":";
    // Taken from the exit code so that the two cannot disagree; warnings and unchecked items still
    // give true.
    json += DoctorExitCode(checks) == kExitOk ? "true" : "false";
    json += ",\"checks\":[";
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const DoctorCheck& c = checks[i];
        json += (i == 0 ? "{" : ",{");
        json += "\"status\":" + JsonString(DoctorStatusName(c.status));
        json += ",\"check\":" + JsonString(c.check);
        json += ",\"detail\":" + JsonString(c.detail);
        json += ",\"hint\":" + (c.hint.empty() ? std::string("null") : JsonString(c.hint));
        json += "}";
    }
    json += "]}\n";
    return json;
}

// Only Failed counts. An empty list is a success.
int DoctorExitCode(const std::vector<DoctorCheck>& checks) {
    for (const DoctorCheck& c : checks) {
        if (c.status == DoctorStatus::Failed) {
            return kExitFailure;
        }
    }
    return kExitOk;
}

namespace {

int RunDoctor(const std::vector<std::string>& args) {
    const bool json = args.size() == 1 && args[0] == "--json";
    if (!args.empty() && !json) {
        std::cerr << "Usage: zentrel-otp-cli doctor [--json]\n";
        return kExitUsage;
    }
    const DeploymentSettings& settings = GetDeploymentSettings();
    std::vector<DoctorCheck> checks;
    CheckSettings(settings, checks);
    CheckUserData(checks);
    CheckKeyProtection(settings, checks);
    CheckServer(settings, checks);
    CheckDesktopSession(checks);
    std::cout << (json ? DoctorJson(checks) : DoctorText(checks)) << std::flush;
    return DoctorExitCode(checks);
}

// The constant exists for its initialiser, which registers the command at program start.
const bool kRegistered = RegisterCommand(
    {"doctor", "[--json]", "checks settings, data, server, clock and desktop", RunDoctor});

}  // namespace
}  // namespace zotp::cli
