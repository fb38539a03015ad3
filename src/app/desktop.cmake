# The shell's part of the desktop library, and the tray program itself.
target_sources(zotp_desktop PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ShellGlobals.cpp)
