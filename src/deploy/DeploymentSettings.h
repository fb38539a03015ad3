// Deployment settings of this installation: the build's values, each overridable
// through a ZOTP_* environment variable for the development server and tests.
#pragma once

#include <string>

namespace zotp {

struct DeploymentSettings {
    std::string serverHost;        // ZOTP_SERVER (host or host:port)
    int serverPort = 443;          // ZOTP_SERVER
    std::string trustAnchorPem;    // ZOTP_TRUST_ANCHOR names a PEM file
    std::string clientKey;         // ZOTP_CLIENT_KEY
    std::string helpUrl;           // ZOTP_HELP_URL
    std::string signingAnchorPem;  // ZOTP_SIGNING_ANCHOR names a PEM file
    std::string commonDataDir;     // ZOTP_COMMON_DATA_DIR (empty: the per-user default)
    int requestDeadlineSec = 60;   // ZOTP_REQUEST_DEADLINE (seconds)
};

// Reads the build values and the environment afresh. An override that cannot be used
// (an unreadable PEM file, a bad port) makes that setting empty or 0, so nothing is
// trusted or reached by accident.
DeploymentSettings LoadDeploymentSettings();

// The process-wide settings, loaded on first use.
const DeploymentSettings& GetDeploymentSettings();

// Splits "host" or "host:port" (also "[::1]:port"); returns false on a malformed port.
bool SplitHostPort(const std::string& text, std::string& host, int& port);

}  // namespace zotp
