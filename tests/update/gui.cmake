# The upgrade under the hidden main window, offscreen, against the development server in
# this process (and loopback TLS servers for the transport's edge cases).
zotp_add_gtest(zotp_update_gui_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/UpgradeFlowTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/app/ShellTestDialogs.cpp
    LIBS zotp_desktop zotp_devserver zotp_net_test_support
    QT)
target_include_directories(zotp_update_gui_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/app)

# The real program, installed by the per-user installer, on a private X server: offered at
# unlock, yes, the next version's installer replaces it in place.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
    add_test(NAME zotp_update_xvfb_flow
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/xvfb_upgrade.py
                     ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${CMAKE_BINARY_DIR}/Testing/xvfb-upgrade
                     ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    set_tests_properties(zotp_update_xvfb_flow PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
                         RESOURCE_LOCK zotp_install_rules FIXTURES_REQUIRED zotp_xvfb)
endif()
