# The shell's part of the desktop library, and the tray program itself.
target_sources(zotp_desktop PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ShellGlobals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MsgBox.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DialogPlacement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DialogFont.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowPosition.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CZentrelOTP64Dlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CZentrelOTP64App.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramDialogs.cpp)

add_executable(zentrel-otp ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(zentrel-otp PRIVATE zotp_desktop)
