# The program's own pictures, compiled into the platform layer (Pictures::Init makes them
# reachable).
target_sources(zotp_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/zotp_res.qrc)
