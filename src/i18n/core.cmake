target_sources(zotp_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CurrentLanType.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DefaultLanguage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Language.cpp)
