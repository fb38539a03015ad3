// The table of deployment settings: each key of the system settings file with its ZOTP_*
// variable, its check and its unusable form. A new setting is a field in
// DeploymentSettings, one check function and one row in SettingKeys.cpp.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zotp {

struct DeploymentSettings;

// Where a value comes from: a PEM file named by the system settings file must be root's
// as the settings file is; one named by a development variable is read as it is.
enum class ValueSource { SystemFile, Environment };

struct SettingKey {
    const char* name;     // the key in the system settings file
    const char* envName;  // the ZOTP_* variable that overrides it
    // Checks the text and stores it; false with why (a sentence about the value, never
    // the value of a secret) when it cannot be used.
    bool (*take)(const std::string& text, ValueSource source, DeploymentSettings& settings,
                 std::string& why);
    // Puts the setting in its unusable form: nothing reached or trusted by accident.
    void (*disable)(DeploymentSettings& settings);
    // The value in force as doctor shows it (a secret only as set or not set).
    std::string (*show)(const DeploymentSettings& settings);
};

std::span<const SettingKey> SettingKeys();
const SettingKey* FindSettingKey(std::string_view name);

}  // namespace zotp
