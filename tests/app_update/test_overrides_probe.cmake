# Configures the tree as a build with CMake's defaults and as ./dev run's build, compiles the two sources
# that read QFD_TEST_* variables in each, and checks that neither object reads the environment there. In
# the build that runs this test, configured with QF_TEST_OVERRIDES, the same objects do.
#   cmake -DSOURCE_DIR=… -DWORK_DIR=… -DTEST_BUILD_DIR=… -DTEST_BUILD_OVERRIDES=ON|OFF -DNM=… -P this file
set(OBJECTS
    src/app_update/CMakeFiles/qf_app_update.dir/endpoints.cpp.o
    src/voice/CMakeFiles/qf_voice.dir/host.cpp.o)

function(reads_environment object out)
    execute_process(COMMAND ${NM} -u ${object} RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
    if(rc)
        message(FATAL_ERROR "nm ${object} failed: ${err}")
    endif()
    if(symbols MATCHES "(^|[ \n])_?getenv(@|\n|$)")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

set(failed FALSE)
foreach(config defaults run)
    set(dir ${WORK_DIR}/${config})
    file(REMOVE_RECURSE ${dir})
    set(args)
    if(config STREQUAL "run")
        set(args -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQF_TESTS=OFF) # as ./dev run configures build-run
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -G Ninja ${args}
        RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(rc)
        message(FATAL_ERROR "configuring the ${config} build failed: ${err}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target ${OBJECTS}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(rc)
        message(FATAL_ERROR "compiling in the ${config} build failed: ${out}${err}")
    endif()
    foreach(object IN LISTS OBJECTS)
        reads_environment(${dir}/${object} reads)
        if(reads)
            message(SEND_ERROR "the ${config} build reads test overrides: ${object} calls getenv")
            set(failed TRUE)
        endif()
    endforeach()
endforeach()

# The probe itself sees a reader: the objects of the test build read the variables when it asked for them.
foreach(object IN LISTS OBJECTS)
    reads_environment(${TEST_BUILD_DIR}/${object} reads)
    if(TEST_BUILD_OVERRIDES AND NOT reads)
        message(SEND_ERROR "the test build was configured with QF_TEST_OVERRIDES but ${object} never calls getenv")
        set(failed TRUE)
    endif()
endforeach()

if(NOT failed)
    file(REMOVE_RECURSE ${WORK_DIR})
endif()
