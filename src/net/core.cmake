target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/HttpAnswerReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpDate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpDownload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpTransport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HttpUtil.cpp)
