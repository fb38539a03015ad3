# The main tabbed window and the information page driven through their widgets.
zotp_add_gtest(zotp_pages_dialog_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/MainDlgTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/DialogTestSupport.cpp
    LIBS zotp_desktop zotp_core
    QT)
