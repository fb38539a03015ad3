/*
 * Picks the common data folder; an empty environment variable counts as unset.
 */
#include "deploy/CommonDataDir.h"

#include <cstdlib>

#include "BuildSettings.h"

namespace zotp {

std::string CommonDataDirSetting() {
    const char* dir = std::getenv("ZOTP_COMMON_DATA_DIR");
    return (dir != nullptr && *dir != '\0') ? dir : build::kCommonDataDir;
}

}  // namespace zotp
