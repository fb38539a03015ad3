# Tests of the platform layer, on Qt's offscreen platform.
set(ZOTP_PLATFORM_TESTS
    MessageWindowTest DialogBaseTest DialogUnitsTest WidgetsTest MessageBoxTest
    SingleInstanceTest TrayIconTest DesktopServicesTest ResumeWatcherTest
    ResumeWatcherNoBusTest TextFitTest)
foreach(test IN LISTS ZOTP_PLATFORM_TESTS)
    zotp_add_gtest(Platform${test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${test}.cpp
                   LIBS zotp_platform Qt6::DBus QT)
endforeach()
