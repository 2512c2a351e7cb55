# Warnings live on an INTERFACE target that every project target links PRIVATE.
add_library(zkv_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(zkv_warnings INTERFACE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
        -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused
        -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2
        -Wimplicit-fallthrough)
    if(ZKV_WARNINGS_AS_ERRORS)
        target_compile_options(zkv_warnings INTERFACE -Werror)
    endif()
elseif(MSVC)
    target_compile_options(zkv_warnings INTERFACE /W4 /permissive-)
    if(ZKV_WARNINGS_AS_ERRORS)
        target_compile_options(zkv_warnings INTERFACE /WX)
    endif()
endif()
