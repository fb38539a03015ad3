# The main tabbed window and the account information page.
target_sources(zotp_desktop PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/COtpInfoDlg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/COtpMainDlg.cpp)
