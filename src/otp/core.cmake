target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ClockTrust.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OtpGenerator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OtpPageRules.cpp)
