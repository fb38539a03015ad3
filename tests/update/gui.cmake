# The upgrade under the hidden main window, offscreen, against the development server in
# this process (and loopback TLS servers for the transport's edge cases).
zotp_add_gtest(zotp_update_gui_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/UpgradeFlowTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/app/ShellTestDialogs.cpp
    LIBS zotp_desktop zotp_devserver zotp_net_test_support
    QT)
target_include_directories(zotp_update_gui_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)
