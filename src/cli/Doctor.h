// zentrel-otp-cli doctor: why can this PC not get codes? Each check gives a status, what
// was checked, and for anything not ok one sentence on how to mend it. The checks are
// plain functions over their inputs; DoctorCommand.cpp prints them.
#pragma once

#include <string>
#include <vector>

namespace zotp {
struct DeploymentSettings;
}

namespace zotp::cli {

enum class DoctorStatus { Ok, Warning, Failed, NotChecked };

struct DoctorCheck {
    DoctorStatus status = DoctorStatus::Ok;
    std::string check;   // what was checked ("server TLS")
    std::string detail;  // what was found; never a secret
    std::string hint;    // how to mend it; empty when ok
};

const char* DoctorStatusName(DoctorStatus status);

// The settings in force and where each came from, the system file, unknown keys and
// unusable values, and the signing anchor when the program updates itself.
void CheckSettings(const DeploymentSettings& settings, std::vector<DoctorCheck>& out);

// The per-user data folder and config.json: present, private, parses, slots, login.
void CheckUserData(std::vector<DoctorCheck>& out);

// The kind new PINs are sealed in and the kind config.json holds; the TPM, where a key or
// the policy needs it: it answers, this user may open it, its count of wrong PINs.
void CheckKeyProtection(const DeploymentSettings& settings, std::vector<DoctorCheck>& out);

// Name lookup, TCP, TLS against the configured anchor, the version check, the clock.
void CheckServer(const DeploymentSettings& settings, std::vector<DoctorCheck>& out);

// The desktop session: a tray, a notification service, a running copy for this user.
void CheckDesktopSession(std::vector<DoctorCheck>& out);

// One line a check; "--json": one object. Exit status 0 when nothing failed, else 1.
std::string DoctorText(const std::vector<DoctorCheck>& checks);
std::string DoctorJson(const std::vector<DoctorCheck>& checks);
int DoctorExitCode(const std::vector<DoctorCheck>& checks);

}  // namespace zotp::cli
