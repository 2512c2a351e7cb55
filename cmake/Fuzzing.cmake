# A fuzz build instruments every target for coverage, the core included, so that
# the fuzzer sees how deep into the analysis an input reaches; and the core runs
# each input on one thread (ZKV_ONE_THREAD), so that no input starts a thread.
if(ZKV_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ZKV_BUILD_FUZZ needs Clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_compile_definitions(ZKV_ONE_THREAD)
endif()
