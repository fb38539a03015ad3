# The OTP page.
target_sources(zotp_desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR}/COtpShowDlg.cpp)
