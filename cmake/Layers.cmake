# zkv_add_layer(NAME SOURCES file... DEPENDS target... [PRIVATE target...]):
# the static library of one folder of the core. Its headers are seen by the
# targets that link it, so a folder sees only the layers it depends on.
function(zkv_add_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;DEPENDS;PRIVATE")
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_features(${name} PUBLIC cxx_std_20)
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE} zkv_warnings)
endfunction()
