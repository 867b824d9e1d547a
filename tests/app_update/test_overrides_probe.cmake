# Configures the tree as a build with CMake's defaults and as ./dev run's build, compiles the sources that
# read QFD_TEST_* variables or hold a test hook with each build's own compile command, and checks that no
# such object reads the environment there; builds ./dev run's page and checks that the page's automation
# entry points are not in it (the build with the defaults is configured for the same page). In the build
# that runs this test, configured with QF_TEST_OVERRIDES, the same objects read the environment and the
# page has the hooks.
#   cmake -DSOURCE_DIR=… -DWORK_DIR=… -DTEST_BUILD_DIR=… -DTEST_BUILD_OVERRIDES=ON|OFF -DNM=… -P this file
set(SOURCES
    src/app_update/endpoints.cpp
    src/voice/host.cpp
    src/shell/stdin_commands.cpp)
# The name of the page's automation entry points, as a script finds them.
set(PAGE_HOOK "__qfdFileFlows")

# Whether any file of the built page in dir names the hook.
function(page_has_hook dir out)
    file(GLOB_RECURSE files "${dir}/*.js" "${dir}/*.html")
    if(NOT files)
        message(FATAL_ERROR "no page was built in ${dir}")
    endif()
    set(${out} FALSE PARENT_SCOPE)
    foreach(file IN LISTS files)
        file(READ ${file} text)
        string(FIND "${text}" "${PAGE_HOOK}" at)
        if(at GREATER -1)
            set(${out} TRUE PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

# The command with which a build compiles source (a list of arguments, from its compile_commands.json), the
# folder it runs in and the object it writes.
function(compile_entry build source argv_out dir_out object_out)
    file(READ ${build}/compile_commands.json commands)
    string(JSON count LENGTH "${commands}")
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
        string(JSON file GET "${commands}" ${i} file)
        if(file STREQUAL "${SOURCE_DIR}/${source}")
            string(JSON directory GET "${commands}" ${i} directory)
            string(JSON command GET "${commands}" ${i} command)
            separate_arguments(argv UNIX_COMMAND "${command}")
            list(FIND argv "-o" at)
            math(EXPR at "${at} + 1")
            list(GET argv ${at} object)
            set(${argv_out} "${argv}" PARENT_SCOPE)
            set(${dir_out} ${directory} PARENT_SCOPE)
            set(${object_out} ${directory}/${object} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "${build} does not compile ${source}")
endfunction()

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
    # Only these sources, as the build compiles them: building them as targets would build the libraries
    # below the program first.
    foreach(source IN LISTS SOURCES)
        compile_entry(${dir} ${source} argv directory object)
        get_filename_component(object_dir ${object} DIRECTORY)
        file(MAKE_DIRECTORY ${object_dir})
        execute_process(COMMAND ${argv} WORKING_DIRECTORY ${directory}
            RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(rc)
            message(FATAL_ERROR "compiling ${source} in the ${config} build failed: ${out}${err}")
        endif()
        reads_environment(${object} reads)
        if(reads)
            message(SEND_ERROR "the ${config} build reads test overrides: ${source} calls getenv")
            set(failed TRUE)
        endif()
    endforeach()
    file(STRINGS ${dir}/ui-dist.flags flags)
    if(NOT flags STREQUAL "test hooks 0")
        message(SEND_ERROR "the ${config} build is configured to build its page with test hooks: ${flags}")
        set(failed TRUE)
    endif()
    if(config STREQUAL "run")
        execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target ui-dist.stamp
            RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
        if(rc)
            message(FATAL_ERROR "building the page of the ${config} build failed: ${out}${err}")
        endif()
        page_has_hook(${dir}/ui-dist hooked)
        if(hooked)
            message(SEND_ERROR "the ${config} build's page has the test hook ${PAGE_HOOK}")
            set(failed TRUE)
        endif()
    endif()
endforeach()

# The probe itself sees a reader: the objects of the test build read the variables when it asked for them.
foreach(source IN LISTS SOURCES)
    compile_entry(${TEST_BUILD_DIR} ${source} argv directory object)
    reads_environment(${object} reads)
    if(TEST_BUILD_OVERRIDES AND NOT reads)
        message(SEND_ERROR "the test build was configured with QF_TEST_OVERRIDES but ${source} never calls getenv")
        set(failed TRUE)
    endif()
endforeach()
if(TEST_BUILD_OVERRIDES)
    page_has_hook(${TEST_BUILD_DIR}/ui-dist hooked)
    if(NOT hooked)
        message(SEND_ERROR "the test build was configured with QF_TEST_OVERRIDES but its page lacks ${PAGE_HOOK}")
        set(failed TRUE)
    endif()
endif()

if(NOT failed)
    file(REMOVE_RECURSE ${WORK_DIR})
endif()
