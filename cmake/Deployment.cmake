# Deployment settings: fixed at build time, overridden at run time by the root-owned system
# settings file, and both by the ZOTP_* environment variables (development server and tests).

set(ZOTP_SERVER_HOST "localhost" CACHE STRING "OTP server host name")
set(ZOTP_SERVER_PORT "443" CACHE STRING "OTP server port")
set(ZOTP_TRUST_ANCHOR_FILE "/usr/share/ca-certificates/mozilla/DigiCert_Global_Root_CA.crt"
    CACHE FILEPATH "PEM file of the one root certificate the client trusts")
set(ZOTP_TRUST_ANCHOR_SHA256 "4348A0E9444C78CB265E058D5E8944B4D84F9662BD26DB257F8934A443C70161"
    CACHE STRING "Expected SHA-256 fingerprint of the trust anchor (empty: not checked)")
set(ZOTP_CLIENT_KEY "5A3C9E17B2D84F06A1E7C3B95D20F4E8"
    CACHE STRING "Shared client key of the captcha check (32 upper-case hex digits)")
set(ZOTP_HELP_URL "https://localhost/otp/help.html" CACHE STRING "Address of the help page")
set(ZOTP_SIGNING_ANCHOR_FILE "" CACHE FILEPATH
    "PEM file of the code-signing root for downloaded installers (empty: nothing is trusted)")
set(ZOTP_DOWNLOAD_MAX_BYTES "268435456" CACHE STRING
    "Largest installer download accepted, in bytes (ZOTP_DOWNLOAD_MAX_BYTES overrides it)")
set(ZOTP_REQUEST_DEADLINE_SEC "60" CACHE STRING
    "Longest time one server request may take, connection and answer together (seconds)")
set(ZOTP_COMMON_DATA_DIR "" CACHE PATH
    "All-users data folder (empty: a private folder in the user's data folder)")
set(ZOTP_SYSTEM_SETTINGS_FILE "/etc/zentrel-otp/zentrel-otp.conf" CACHE FILEPATH
    "The root-owned system settings file the administrator writes (ZOTP_SYSTEM_SETTINGS overrides it for tests)")
set(ZOTP_KEY_PROTECTION "compatible" CACHE STRING
    "Kind of slot new PINs are sealed in unless the system settings file says otherwise: compatible, hardened, tpm or best")
set(ZOTP_TPM_DEVICE "device:/dev/tpmrm0" CACHE STRING
    "TCTI configuration of the TPM that seals tpm slots")
set(ZOTP_LOCK_POLICY "never" CACHE STRING
    "When the open key is wiped: never, or screen-lock, suspend, idle:MINUTES joined by commas")
set(ZOTP_UPDATES "self" CACHE STRING
    "Who updates the program unless the system settings file says otherwise: self, package or off")

if(NOT ZOTP_UPDATES MATCHES "^(self|package|off)$")
    message(FATAL_ERROR "ZOTP_UPDATES must be self, package or off")
endif()
if(NOT ZOTP_KEY_PROTECTION MATCHES "^(compatible|hardened|tpm|best)$")
    message(FATAL_ERROR "ZOTP_KEY_PROTECTION must be compatible, hardened, tpm or best")
endif()
if(NOT ZOTP_SYSTEM_SETTINGS_FILE MATCHES "^/")
    message(FATAL_ERROR "ZOTP_SYSTEM_SETTINGS_FILE must be an absolute path")
endif()
if(NOT ZOTP_DOWNLOAD_MAX_BYTES MATCHES "^[0-9]+$")
    message(FATAL_ERROR "ZOTP_DOWNLOAD_MAX_BYTES must be a decimal number of bytes")
endif()
if(NOT ZOTP_REQUEST_DEADLINE_SEC MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "ZOTP_REQUEST_DEADLINE_SEC must be a whole number of seconds")
endif()
if(NOT ZOTP_LOCK_POLICY MATCHES "^[a-z0-9:, -]*$")
    message(FATAL_ERROR "ZOTP_LOCK_POLICY: never, or screen-lock, suspend, idle:MINUTES joined by commas")
endif()
if(NOT ZOTP_CLIENT_KEY MATCHES "^[0-9A-F]+$")
    message(FATAL_ERROR "ZOTP_CLIENT_KEY must be upper-case hex digits")
endif()

file(READ "${ZOTP_TRUST_ANCHOR_FILE}" ZOTP_TRUST_ANCHOR_PEM)
if(ZOTP_TRUST_ANCHOR_SHA256)
    execute_process(
        COMMAND openssl x509 -in "${ZOTP_TRUST_ANCHOR_FILE}" -noout -fingerprint -sha256
        OUTPUT_VARIABLE _zotp_fp RESULT_VARIABLE _zotp_rc OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE "^.*=" "" _zotp_fp "${_zotp_fp}")
    string(REPLACE ":" "" _zotp_fp "${_zotp_fp}")
    string(TOUPPER "${_zotp_fp}" _zotp_fp)
    if(NOT _zotp_rc EQUAL 0 OR NOT _zotp_fp STREQUAL ZOTP_TRUST_ANCHOR_SHA256)
        message(FATAL_ERROR "Trust anchor ${ZOTP_TRUST_ANCHOR_FILE} has fingerprint '${_zotp_fp}', "
                            "expected ${ZOTP_TRUST_ANCHOR_SHA256}")
    endif()
endif()

set(ZOTP_SIGNING_ANCHOR_PEM "")
if(ZOTP_SIGNING_ANCHOR_FILE)
    file(READ "${ZOTP_SIGNING_ANCHOR_FILE}" ZOTP_SIGNING_ANCHOR_PEM)
endif()

set(ZOTP_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/src/deploy/BuildSettings.h.in"
               "${ZOTP_GENERATED_DIR}/BuildSettings.h" @ONLY)
