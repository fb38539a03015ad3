target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PinMigration.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PinOperations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PinTpmKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PinUnlock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PinEntryRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UnlockOutcome.cpp)
