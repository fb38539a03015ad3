# language.json beside every program and test binary. The catalogue is stored in code
# page 936; the readable UTF-8 source is converted at build time (written to a temporary
# file first, so a failed conversion never leaves a half file that looks up to date).
find_program(ZOTP_ICONV_EXE iconv REQUIRED)
set(ZOTP_LANGUAGE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/language.utf8.json)
set(ZOTP_LANGUAGE_JSON ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/language.json)
add_custom_command(OUTPUT ${ZOTP_LANGUAGE_JSON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    COMMAND ${ZOTP_ICONV_EXE} -f UTF-8 -t CP936 -o ${ZOTP_LANGUAGE_JSON}.tmp ${ZOTP_LANGUAGE_SOURCE}
    COMMAND ${CMAKE_COMMAND} -E rename ${ZOTP_LANGUAGE_JSON}.tmp ${ZOTP_LANGUAGE_JSON}
    DEPENDS ${ZOTP_LANGUAGE_SOURCE}
    COMMENT "Converting language.json to code page 936"
    VERBATIM)
add_custom_target(zotp_language_json ALL DEPENDS ${ZOTP_LANGUAGE_JSON})
add_dependencies(zotp_core zotp_language_json)
