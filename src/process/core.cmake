target_sources(zotp_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ProcessHardening.cpp)
