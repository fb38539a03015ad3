target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CaptchaPicture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegistrationRules.cpp)
