# The language dialog.
target_sources(zotp_desktop PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CTrayConfigDlg.cpp)
