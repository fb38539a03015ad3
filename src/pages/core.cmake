# Plain decision logic of the information page: no Qt, tested without widgets.
target_sources(zotp_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/InfoPageRules.cpp)
