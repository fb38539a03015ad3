# The OTP page driven through its widgets.
zotp_add_gtest(zotp_otp_page_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/OtpShowDlgTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/pages/DialogTestSupport.cpp
    LIBS zotp_desktop zotp_core
    QT)
