# The language dialog under the hidden main window with the program's dialogs.
zotp_add_gtest(zotp_language_dialog_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TrayConfigDlgTest.cpp
    LIBS zotp_desktop
    QT)
