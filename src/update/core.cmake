# Version rules, the trust check of downloaded installers and the download routine: no Qt,
# tested headless.
target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/DownloadRoutine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstallerLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstallerTrust.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SealedInstaller.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpgradeOffer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VersionRules.cpp)
