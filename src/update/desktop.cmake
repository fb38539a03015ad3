# The upgrade dialog and its workers.
target_sources(zotp_desktop PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CUpgradeDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpgradeThreads.cpp)
