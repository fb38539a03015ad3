// Deployment settings of this installation: the build's values, then the root-owned
// system settings file, then the ZOTP_* environment variables of development and tests.
#pragma once

#include <string>

#include "deploy/DeploymentReport.h"
#include "deploy/UpdatePolicy.h"

namespace zotp {

struct DeploymentSettings {
    std::string serverHost;        // server (host or host:port)
    int serverPort = 443;          // server
    std::string trustAnchorPem;    // trust-anchor names a PEM file
    std::string trustAnchorFile;   // that file; empty for the build's anchor
    std::string clientKey;         // client-key
    std::string helpUrl;           // help-url
    std::string signingAnchorPem;  // signing-anchor names a PEM file
    std::string signingAnchorFile;
    std::string commonDataDir;    // ZOTP_COMMON_DATA_DIR only (empty: the per-user default)
    int requestDeadlineSec = 60;  // request-deadline (seconds)
    // The kind of slot new PINs are sealed in: compatible, hardened, tpm or best.
    std::string keyProtection = "compatible";      // key-protection
    std::string tpmDevice = "device:/dev/tpmrm0";  // tpm-device: the TPM's TCTI configuration
    // When the open key is wiped before the program ends: "never", or any of "screen-lock",
    // "suspend", "idle:MINUTES" joined by commas.
    std::string lockPolicy = "never";           // lock
    UpdatePolicy updates = UpdatePolicy::Self;  // updates

    DeploymentReport report;  // where each value came from, and what was refused
};

// Reads the build values, the system settings file and the environment afresh. A value
// that cannot be used (a PEM that does not parse, a bad port, an http help address) makes
// that setting unusable (nothing trusted or reached by accident) and is reported; an
// unsafe system file is ignored as a whole.
DeploymentSettings LoadDeploymentSettings();

// The process-wide settings, loaded on first use; the report's problems go to the trace.
const DeploymentSettings& GetDeploymentSettings();

// The system settings file's path: ZOTP_SYSTEM_SETTINGS (tests), else the build's.
std::string SystemSettingsPath();

// Splits "host" or "host:port" (also "[::1]:port"); returns false on a malformed port.
bool SplitHostPort(const std::string& text, std::string& host, int& port);

}  // namespace zotp
