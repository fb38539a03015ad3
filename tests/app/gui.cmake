# Widget tests of the shell: the hidden main window, the dialog position, the shell services.
zotp_add_gtest(zotp_app_gui_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ShellTestDialogs.cpp
        ${CMAKE_CURRENT_LIST_DIR}/MainWindowTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ShellServicesTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ProgramFlowTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/RegistrationFlowTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/LockTest.cpp
    LIBS zotp_desktop zotp_devserver
    QT)

# The real program on a private X server: second start, unlock, screenshots.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
    # Once before the flows: the font caches brought up to date and a first start of the X
    # server and openbox, which every flow would otherwise pay for again inside its waits.
    add_test(NAME zotp_xvfb_warm_up
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/xvfb_warm_up.py)
    set_tests_properties(zotp_xvfb_warm_up PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
                         FIXTURES_SETUP zotp_xvfb)
    # The flows' driver: a program that ends ends a wait at once, with its status and output.
    add_test(NAME zotp_app_xvfb_driver
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/xvfb_driver_test.py)
    set_tests_properties(zotp_app_xvfb_driver PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
    add_test(NAME zotp_app_xvfb_flow
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/xvfb_flow.py
                     ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${CMAKE_BINARY_DIR}/Testing/xvfb-flow)
    set_tests_properties(zotp_app_xvfb_flow PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
        FIXTURES_REQUIRED zotp_xvfb)
    # A new user registers through the dialog and copies a code the server accepts.
    add_test(NAME zotp_app_xvfb_registration
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/xvfb_registration.py
                     ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${CMAKE_BINARY_DIR}/Testing/xvfb-registration)
    set_tests_properties(zotp_app_xvfb_registration PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
        FIXTURES_REQUIRED zotp_xvfb)
    # With no tray, --configure opens the language dialog; Chinese chosen there renders, judged
    # against a run with no font for Chinese.
    add_test(NAME zotp_app_xvfb_language
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/xvfb_language.py
                     ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${CMAKE_BINARY_DIR}/Testing/xvfb-language)
    set_tests_properties(zotp_app_xvfb_language PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
        FIXTURES_REQUIRED zotp_xvfb)
endif()

# Every text of every dialog fits its control, in each language of the shipped catalogue.
zotp_add_gtest(zotp_text_fit_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DialogTextFitTest.cpp
    LIBS zotp_desktop
    QT)

# Without language.json beside it, a widget test binary fails at its setup at once.
add_test(NAME zotp_gui_tests_need_the_catalogue
         COMMAND sh ${CMAKE_SOURCE_DIR}/tests/support/no_catalogue_check.sh
                 $<TARGET_FILE:zotp_app_gui_tests> "MainWindowTest.*")
set_tests_properties(zotp_gui_tests_need_the_catalogue PROPERTIES TIMEOUT 120)

# The real program on a status-notifier tray: a small host on a private session bus.
add_executable(zotp_test_sni_host ${CMAKE_SOURCE_DIR}/tests/support/StatusNotifierHost.cpp)
target_link_libraries(zotp_test_sni_host PRIVATE Qt6::DBus Qt6::Core)
if(Python3_FOUND)
    add_test(NAME zotp_app_xvfb_sni_tray
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/xvfb_sni_tray.py
                     ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} $<TARGET_FILE:zotp_test_sni_host>
                     ${CMAKE_SOURCE_DIR})
    set_tests_properties(zotp_app_xvfb_sni_tray PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
        FIXTURES_REQUIRED zotp_xvfb)
    # The same on a classic tray: the balloon goes to the notification service when there is
    # one, and is drawn by the program when there is none.
    if(TARGET zotp_tray_host)
        add_test(NAME zotp_app_xvfb_classic_tray
                 COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/xvfb_classic_tray.py
                         ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} $<TARGET_FILE:zotp_tray_host>
                         $<TARGET_FILE:zotp_test_sni_host> ${CMAKE_SOURCE_DIR})
        set_tests_properties(zotp_app_xvfb_classic_tray PROPERTIES SKIP_RETURN_CODE 77
                                                                   TIMEOUT 180
                                                                   FIXTURES_REQUIRED zotp_xvfb)
    endif()
endif()

# --help lists the options of a second start, before any window system is touched: with xcb
# forced and no display, a program that got as far as Qt would abort instead.
add_test(NAME zotp_app_help_without_display COMMAND $<TARGET_FILE:zentrel-otp> --help)
set_tests_properties(zotp_app_help_without_display PROPERTIES
    ENVIRONMENT "DISPLAY=;WAYLAND_DISPLAY=;QT_QPA_PLATFORM=xcb"
    PASS_REGULAR_EXPRESSION "--show.*--configure.*--upgrade.*--quit.*--version"
    TIMEOUT 30)

# OpenSSL opened on first use, and the tray program without it at start.
zotp_add_gtest(zotp_lazy_library_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LazyLibraryTest.cpp
    LIBS zotp_lazy_openssl zotp_core)
add_dependencies(zotp_lazy_library_tests zentrel-otp)

# Every dialog reads to a screen reader and works from the keyboard, in each language.
zotp_add_gtest(zotp_dialog_access_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/DialogAccessTest.cpp
        ${CMAKE_SOURCE_DIR}/tests/pages/DialogTestSupport.cpp
    LIBS zotp_desktop zotp_core
    QT)

# The unlock dialog and the OTP page at double pixel density, against scale 1.
add_executable(zotp_test_scale_render ${CMAKE_CURRENT_LIST_DIR}/ScaleRender.cpp)
target_link_libraries(zotp_test_scale_render PRIVATE zotp_desktop zotp_core Qt6::Test)
zotp_add_gtest(zotp_scale_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ScaleTest.cpp
    LIBS zotp_core Qt6::Gui
    QT)
add_dependencies(zotp_scale_tests zotp_test_scale_render zotp_language_json)

# A question over a top-most dialog opens on top of it under a real window manager.
if(Python3_FOUND)
    add_test(NAME zotp_app_xvfb_message_box
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/xvfb_message_box.py
                     ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${CMAKE_BINARY_DIR}/Testing/xvfb-message-box)
    set_tests_properties(zotp_app_xvfb_message_box PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
        FIXTURES_REQUIRED zotp_xvfb)
endif()

# Locking by policy on private system and session buses: a stand-in for logind and the
# screensaver sends the real signals.
add_executable(zotp_test_fake_logind ${CMAKE_SOURCE_DIR}/tests/support/FakeLogind.cpp)
target_link_libraries(zotp_test_fake_logind PRIVATE Qt6::DBus Qt6::Core)
zotp_add_gtest(zotp_session_lock_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ShellTestDialogs.cpp
        ${CMAKE_CURRENT_LIST_DIR}/SessionLockBusTest.cpp
    LIBS zotp_desktop
    QT)
target_compile_definitions(zotp_session_lock_tests PRIVATE
    ZOTP_FAKE_LOGIND="$<TARGET_FILE:zotp_test_fake_logind>")
add_dependencies(zotp_session_lock_tests zotp_test_fake_logind)
# The real program: Copy code from a status-notifier tray, and the lock on logind's signal.
if(Python3_FOUND)
    add_test(NAME zotp_app_xvfb_everyday
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/xvfb_everyday.py
                     ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} $<TARGET_FILE:zotp_test_sni_host>
                     $<TARGET_FILE:zotp_test_fake_logind> ${CMAKE_SOURCE_DIR})
    set_tests_properties(zotp_app_xvfb_everyday PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180
        FIXTURES_REQUIRED zotp_xvfb)
endif()
