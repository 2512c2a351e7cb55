# `format` rewrites the sources in place; `format-check` only reports.
find_program(CLANG_FORMAT_EXE NAMES clang-format clang-format-14)
if(CLANG_FORMAT_EXE)
    file(GLOB_RECURSE ZKV_FORMAT_SOURCES CONFIGURE_DEPENDS
        ${PROJECT_SOURCE_DIR}/analysis/*.[ch]pp ${PROJECT_SOURCE_DIR}/analysis/*.h
        ${PROJECT_SOURCE_DIR}/reports/*.[ch]pp ${PROJECT_SOURCE_DIR}/reports/*.h
        ${PROJECT_SOURCE_DIR}/app/*.[ch]pp ${PROJECT_SOURCE_DIR}/app/*.h
        ${PROJECT_SOURCE_DIR}/cli/*.[ch]pp ${PROJECT_SOURCE_DIR}/cli/*.h
        ${PROJECT_SOURCE_DIR}/tests/*.[ch]pp ${PROJECT_SOURCE_DIR}/tests/*.h
        ${PROJECT_SOURCE_DIR}/bench/*.[ch]pp ${PROJECT_SOURCE_DIR}/bench/*.h
        ${PROJECT_SOURCE_DIR}/fuzz/*.[ch]pp)
    add_custom_target(format COMMAND ${CLANG_FORMAT_EXE} -i ${ZKV_FORMAT_SOURCES}
        COMMENT "clang-format -i")
    add_custom_target(format-check
        COMMAND ${CLANG_FORMAT_EXE} --dry-run --Werror ${ZKV_FORMAT_SOURCES}
        COMMENT "clang-format --dry-run")
endif()
