# Version rules and the trust check of downloaded installers: no Qt, tested headless.
target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/InstallerLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstallerTrust.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VersionRules.cpp)
