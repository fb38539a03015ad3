# The registration dialog driven through its widgets against the development server.
zotp_add_gtest(zotp_enrol_dialog_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/RegDialogTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/CaptchaImageTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/TestJpeg.cpp
        ${CMAKE_SOURCE_DIR}/tests/pages/DialogTestSupport.cpp
    LIBS zotp_desktop zotp_core zotp_devserver JPEG::JPEG OpenSSL::Crypto
    QT)
