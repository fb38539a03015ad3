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

# OpenSSL and the TPM Software Stack opened on first use, on the worker that needs them
# (LazyLibrary.h): the programs that link these objects do not load them at start. --as-needed drops the libraries from their
# needed list once nothing else calls them.
add_library(zotp_lazy_openssl OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/LazyLibrary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LazyOpenSsl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LazyTpm.cpp)
target_include_directories(zotp_lazy_openssl PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_include_directories(zotp_lazy_openssl PRIVATE ${OPENSSL_INCLUDE_DIR})
target_link_libraries(zotp_lazy_openssl INTERFACE ${CMAKE_DL_LIBS})
target_link_options(zotp_lazy_openssl INTERFACE -Wl,--as-needed)

add_executable(zentrel-otp ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(zentrel-otp PRIVATE zotp_lazy_openssl zotp_desktop)
