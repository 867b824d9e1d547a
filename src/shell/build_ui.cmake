# Builds the front end into OUT_DIR: installs the locked npm packages when ui/node_modules is missing,
# then runs the type check and Vite. TEST_HOOKS=1 (the test build) keeps the page's automation entry points.
if(NOT EXISTS "${UI_DIR}/node_modules")
    message(STATUS "Installing the front end's npm packages (npm ci)")
    execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
    endif()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "QFD_UI_OUT_DIR=${OUT_DIR}" "QFD_UI_TEST_HOOKS=${TEST_HOOKS}" "${NPM}" run --silent build
    WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the front end's build failed")
endif()
