target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Md5.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sha1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sha256.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SecureWipe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HexText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Digest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HmacSha1Key.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Encoding.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AesTables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AesContext.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Aes.cpp)
