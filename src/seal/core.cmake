# The kinds of slot the token key can be sealed in beyond the compatible one, and the
# locked memory that holds secrets. libsodium gives Argon2id, the AEAD and guarded
# memory; the TPM Software Stack's ESAPI reaches the TPM (a program that never opens a
# tpm slot, as the companion's code front, drops it through --as-needed).
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(TSS2 REQUIRED IMPORTED_TARGET tss2-esys tss2-mu tss2-tctildr tss2-rc)
target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/HardenedSeal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KdfParams.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyPolicy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyPolicySettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SecretBytes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SodiumInit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TpmSeal.cpp)
target_link_libraries(zotp_core PUBLIC PkgConfig::SODIUM PkgConfig::TSS2)
