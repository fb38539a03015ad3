/*
 * Finds a key's row by linear search; the pointer lasts while inForce is unchanged.
 */
#include "deploy/DeploymentReport.h"

namespace zotp {

const SettingInForce* DeploymentReport::Find(const std::string& key) const {
    for (const SettingInForce& row : inForce) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace zotp
