# The three PIN dialogs.
target_sources(zotp_desktop PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CLoginDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CModifyPinDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CSetPinDlg.cpp)
