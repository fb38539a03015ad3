#include "deploy/DeploymentSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "BuildSettings.h"

namespace zotp {
namespace {

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : nullptr;
}

std::string ReadWholeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ParseSeconds(const std::string& text, int& value) {
    if (text.empty() || text.size() > 6) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value > 0;
}

}  // namespace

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

DeploymentSettings LoadDeploymentSettings() {
    DeploymentSettings s;
    s.serverHost = build::kServerHost;
    s.serverPort = build::kServerPort;
    s.trustAnchorPem = build::kTrustAnchorPem;
    s.clientKey = build::kClientKey;
    s.helpUrl = build::kHelpUrl;
    s.signingAnchorPem = build::kSigningAnchorPem;
    s.commonDataDir = build::kCommonDataDir;
    s.requestDeadlineSec = build::kRequestDeadlineSec;

    if (const char* server = Env("ZOTP_SERVER")) {
        std::string host;
        int port = 443;
        if (SplitHostPort(server, host, port)) {
            s.serverHost = host;
            s.serverPort = port;
        } else {
            s.serverHost.clear();
            s.serverPort = 0;
        }
    }
    if (const char* path = Env("ZOTP_TRUST_ANCHOR")) {
        s.trustAnchorPem = ReadWholeFile(path);
    }
    if (const char* key = Env("ZOTP_CLIENT_KEY")) {
        s.clientKey = key;
    }
    if (const char* url = Env("ZOTP_HELP_URL")) {
        s.helpUrl = url;
    }
    if (const char* path = Env("ZOTP_SIGNING_ANCHOR")) {
        s.signingAnchorPem = ReadWholeFile(path);
    }
    if (const char* dir = Env("ZOTP_COMMON_DATA_DIR")) {
        s.commonDataDir = dir;
    }
    if (const char* seconds = Env("ZOTP_REQUEST_DEADLINE")) {
        // Anything but a plain number of seconds keeps the build's deadline: a request
        // never goes unbounded.
        int value = 0;
        if (ParseSeconds(seconds, value)) {
            s.requestDeadlineSec = value;
        }
    }
    return s;
}

const DeploymentSettings& GetDeploymentSettings() {
    static const DeploymentSettings settings = LoadDeploymentSettings();
    return settings;
}

}  // namespace zotp
