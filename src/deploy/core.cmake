# inih reads the system settings file: a well-kept parser of the key = value format
# administrators and configuration tools already write.
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CommonDataDir.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeploymentReport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DeploymentSettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LockPolicy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RootOwnedFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingChecks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingKeys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdatePolicy.cpp)
target_link_libraries(zotp_core PUBLIC PkgConfig::INIH)
