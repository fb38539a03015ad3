// The all-users data folder setting alone (ZOTP_COMMON_DATA_DIR, else the build's): the
// data folders need it without the rest of the deployment settings, so programs that never
// reach the server (the companion's code front) carry no TLS library for its anchors.
#pragma once

#include <string>

namespace zotp {

// Empty: the per-user default.
std::string CommonDataDirSetting();

}  // namespace zotp
