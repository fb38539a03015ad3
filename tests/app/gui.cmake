# Widget tests of the shell: the hidden main window, the dialog position, the shell services.
zotp_add_gtest(zotp_app_gui_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ShellTestDialogs.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MainWindowTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ShellServicesTest.cpp
    LIBS zotp_desktop
    QT)
