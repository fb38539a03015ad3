# Plain decision logic of the PIN dialogs, the OTP page and the main window pages: no Qt,
# tested without widgets. The dialogs themselves are in the folders' desktop.cmake.
target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/InfoPageRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../pin/PinEntryRules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../otp/OtpPageRules.cpp)
