target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FontRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SessionPlatform.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CommandLine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LockRules.cpp)
