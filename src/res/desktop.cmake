# The program's own pictures, compiled into the desktop library.
target_sources(zotp_desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR}/zotp_res.qrc)
