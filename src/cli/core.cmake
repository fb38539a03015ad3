# The command-line companion, linked to the core only. Every source of this folder is
# part of it; command files register their commands with the table in Commands.h.
file(GLOB ZOTP_CLI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(zentrel-otp-cli ${ZOTP_CLI_SOURCES})
target_link_libraries(zentrel-otp-cli PRIVATE zotp_core)
