# The development OTP server: library (also used in-process by tests) and its admin program.
add_library(zotp_devserver STATIC
    ${CMAKE_CURRENT_LIST_DIR}/CaptchaPicture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CertificateMaker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClientRegistry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DevServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GuardedHttpsServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HelpPage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstallerSigner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OtpService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeerOwner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RequestLimits.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerCrypto.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TlsConnectionStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AdminCommand.cpp)
# Only the generated build settings are shared with the program (the client key); every
# digest the server checks is computed here with OpenSSL, independently of the client's code.
target_include_directories(zotp_devserver PUBLIC ${CMAKE_CURRENT_LIST_DIR}
                           PRIVATE ${ZOTP_GENERATED_DIR})
target_link_libraries(zotp_devserver
    PRIVATE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto JsonCpp::JsonCpp JPEG::JPEG
            SQLite::SQLite3)

add_executable(zentrel-otp-devserver ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(zentrel-otp-devserver PRIVATE zotp_devserver)
