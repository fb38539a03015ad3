# Plain decision logic of the PIN dialogs, the OTP page and the main window pages: no Qt,
# tested without widgets. The dialogs themselves are in the folders' desktop.cmake.
target_sources(zotp_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/InfoPageRules.cpp)

# The pin and otp folders may list their rule files themselves; add each only once.
get_target_property(zotp_core_sources zotp_core SOURCES)
foreach(rules pin/PinEntryRules.cpp otp/OtpPageRules.cpp)
    get_filename_component(rules_path ${CMAKE_CURRENT_LIST_DIR}/../${rules} ABSOLUTE)
    if(NOT rules_path IN_LIST zotp_core_sources)
        target_sources(zotp_core PRIVATE ${rules_path})
    endif()
endforeach()
