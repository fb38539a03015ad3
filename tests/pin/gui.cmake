# The PIN dialogs driven through their widgets.
zotp_add_gtest(zotp_pin_dialog_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/PinDialogsTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/UnlockKindsDialogTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/pages/DialogTestSupport.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/SoftwareTpm.cpp
    LIBS zotp_desktop zotp_core
    QT)
