# zotp_desktop: the platform layer on Qt Widgets, and (through the other folders' desktop.cmake)
# the dialogs built on it.
add_library(zotp_desktop STATIC)
set_target_properties(zotp_desktop PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(zotp_desktop PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(zotp_desktop PUBLIC zotp_core Qt6::Widgets Qt6::Svg Qt6::DBus)

set(ZOTP_PLATFORM_CLASSES
    MessageWindow MessageLoop DialogUnits StatusLine DialogBase Pictures)
foreach(cls IN LISTS ZOTP_PLATFORM_CLASSES)
    target_sources(zotp_desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${cls}.cpp)
endforeach()
