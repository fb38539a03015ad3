# The worker pattern of server requests and the busy indicator.
target_sources(zotp_desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BackgroundRequest.cpp)
