# The command-line companion, linked to the core only. Every source of this folder but
# CodeFront.cpp is part of the full companion (zentrel-otp-cli-full); command files
# register their commands with the table in Commands.h.
#
# zentrel-otp-cli itself is a small front that runs "code" on its own and hands every other
# command line to the full companion beside it: the code path then loads no TLS, HTTP,
# JSON or JPEG library (--as-needed drops what the objects it pulls from the core do not
# use), and it carries the little of the C++ runtime it uses, so a code costs the start of
# a program linked to the C library alone. The sanitizer builds keep the shared runtime
# their interceptors expect.
file(GLOB ZOTP_CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(REMOVE_ITEM ZOTP_CLI_SOURCES ${CMAKE_CURRENT_LIST_DIR}/CodeFront.cpp)
add_executable(zentrel-otp-cli-full ${ZOTP_CLI_SOURCES})
target_link_libraries(zentrel-otp-cli-full PRIVATE zotp_core)

add_executable(zentrel-otp-cli
    ${CMAKE_CURRENT_LIST_DIR}/CodeFront.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CodeCommand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CodeWatch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonOutput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PinInput.cpp)
target_link_libraries(zentrel-otp-cli PRIVATE zotp_core)
target_link_options(zentrel-otp-cli PRIVATE LINKER:--as-needed)
if(NOT ZOTP_SANITIZE AND NOT ZOTP_TSAN AND NOT ZOTP_FUZZ)
    target_link_options(zentrel-otp-cli PRIVATE -static-libstdc++ -static-libgcc)
endif()
add_dependencies(zentrel-otp-cli zentrel-otp-cli-full)

# doctor asks the desktop session without Qt: libdbus for the session bus; libxcb (its
# headers here) is opened at run time where there is an X display.
pkg_check_modules(ZOTP_CLI_DBUS REQUIRED IMPORTED_TARGET dbus-1)
target_link_libraries(zentrel-otp-cli-full PRIVATE PkgConfig::ZOTP_CLI_DBUS ${CMAKE_DL_LIBS})
