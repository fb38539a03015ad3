# The registration dialog, its no-employee-number pop-up and the captcha on screen.
target_sources(zotp_desktop PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/COtpRegDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RegistrationRequests.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CNoEmIdTipsDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CaptchaImage.cpp)
