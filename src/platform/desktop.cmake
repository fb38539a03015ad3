# zotp_platform: the platform layer on Qt Widgets and the program's pictures.
# zotp_desktop: the dialogs (added by the other folders' desktop.cmake) on top of the layer.

add_library(zotp_platform STATIC)
set_target_properties(zotp_platform PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(zotp_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zotp_platform PUBLIC ${CMAKE_DL_LIBS} zotp_core Qt6::Widgets Qt6::Svg Qt6::DBus
                                           PkgConfig::DBUS1)

set(ZOTP_PLATFORM_CLASSES
    MessageWindow MessageLoop DialogUnits StatusLine DialogBase Pictures
    ScreenMetrics Clipboard UrlOpener SettingsStore SingleInstance TrayIcon ResumeWatcher ScreenWatcher
    PrivateBus SessionLockWatcher InputWatcher
    MessageBox NumericIndicator CircularGauge OnOffSwitch LinkButton SvgButton ProgressBar
    AnimationStrip BusyPopup AutoClosePopup PromptEdit TabWindow PinListBox TextFit
    AccessibleControls)
foreach(cls IN LISTS ZOTP_PLATFORM_CLASSES)
    target_sources(zotp_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${cls}.cpp)
endforeach()

add_library(zotp_desktop STATIC)
set_target_properties(zotp_desktop PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(zotp_desktop PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zotp_desktop PUBLIC zotp_platform zotp_core Qt6::Widgets Qt6::Svg
                                          Qt6::DBus)
