# Generates one log and runs the command-line tool on it: exit status 0 and the
# reports of the log's kind on disk. Called by CTest with GENERATOR, CLI,
# OPTIONS and WORK_DIR.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/out")
separate_arguments(option_list UNIX_COMMAND "${OPTIONS}")
set(log "${WORK_DIR}/generated.log")

execute_process(COMMAND "${GENERATOR}" ${option_list} "${log}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "zkvloggen ${OPTIONS} failed: ${status}")
endif()

execute_process(COMMAND "${CLI}" --force --quiet "${log}" "${WORK_DIR}/out"
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "zkvlogreader-cli rejected the log of ${OPTIONS}: ${status} ${errors}")
endif()

set(expected generated_Summary.txt generated_UsageOverTime.csv)
if(OPTIONS MATCHES "--format report")
    list(APPEND expected generated_UsageDuration.csv generated_TotalDuration.csv)
endif()
foreach(report IN LISTS expected)
    if(NOT EXISTS "${WORK_DIR}/out/${report}")
        message(FATAL_ERROR "${report} was not written for ${OPTIONS}")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
