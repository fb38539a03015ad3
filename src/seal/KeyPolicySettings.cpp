// The installation's key-protection settings, apart from the rest of the policy: the
// companion's code front uses the policy's rules but never reads the deployment settings.
#include <mutex>

#include "deploy/DeploymentSettings.h"
#include "seal/KeyPolicy.h"

namespace zotp {
namespace {

std::mutex g_overrideLock;
std::optional<KeyProtectionSettings> g_override;

}  // namespace

KeyProtectionSettings CurrentKeyProtection() {
    {
        const std::lock_guard<std::mutex> lock(g_overrideLock);
        if (g_override) {
            return *g_override;
        }
    }
    const DeploymentSettings& deployment = GetDeploymentSettings();
    return {ParseKeyProtection(deployment.keyProtection).value_or(KeyProtectionPolicy::Compatible),
            deployment.tpmDevice};
}

void SetKeyProtectionForTests(std::optional<KeyProtectionSettings> settings) {
    const std::lock_guard<std::mutex> lock(g_overrideLock);
    g_override = std::move(settings);
}

}  // namespace zotp
