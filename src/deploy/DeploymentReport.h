// Where each deployment setting in force came from, and what was found wrong on the way:
// the answer to "why does this PC use that server", for the trace and the companion's
// doctor. Never holds a secret.
#pragma once

#include <string>
#include <vector>

#include "deploy/RootOwnedFile.h"

namespace zotp {

enum class SettingOrigin { Build, SystemFile, Environment };

struct SettingInForce {
    std::string key;  // the key's name in the system settings file
    SettingOrigin origin = SettingOrigin::Build;
    std::string where;   // the file's path or the variable's name; empty for the build
    bool usable = true;  // false: the given value could not be used (see problems)
};

struct SettingProblem {
    std::string where;  // the file's path or the variable's name
    std::string key;    // empty when the problem is the file's own
    std::string what;   // one sentence, never the value of a secret
};

struct DeploymentReport {
    std::string systemFilePath;
    RootFileFacts systemFile;
    std::vector<SettingInForce> inForce;  // one row a key, in the key table's order
    std::vector<SettingProblem> problems;

    const SettingInForce* Find(const std::string& key) const;
};

}  // namespace zotp
