# Builds each layer's two probes (see CMakeLists.txt): the own-layer include
# must build, the upward one must fail because the header is not found.
string(REPLACE "," ";" probes "${PROBES}")
foreach(probe IN LISTS probes)
    string(REPLACE ":" ";" parts "${probe}")
    list(GET parts 0 layer)
    list(GET parts 1 header)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target zkv_layer_own_${layer}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${layer}: a header of its own layer does not build:\n${output}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target zkv_layer_upward_${layer}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result EQUAL 0)
        message(FATAL_ERROR "${layer}: including ${header} from the layer above builds")
    endif()
    string(FIND "${output}" "${header}: No such file or directory" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${layer}: the upward include failed for another reason:\n${output}")
    endif()
    message(STATUS "${layer}: ${header} from above is refused")
endforeach()
