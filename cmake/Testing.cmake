# What every test of this build has. Each folder that adds tests calls
# fredptr_test_defaults() once they are added; a test added when CTest runs,
# such as a GoogleTest program's, is given FREDPTR_EACH_TEST's properties.
#
# CTest runs as many tests at once as this machine has processors for the
# build: the test presets let it start far more, and each test takes one of the
# processors listed in this build's resource file. Those are what `nproc`
# counts when the build is configured, which are all the machine has, or fewer
# where the configure was confined to some (taskset); each test is then a
# processor's work, and more at once only wait for one another.
execute_process(COMMAND nproc OUTPUT_VARIABLE processors OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE nproc_failed ERROR_QUIET)
if(nproc_failed OR NOT processors MATCHES "^[1-9][0-9]*$")
    cmake_host_system_information(RESULT processors QUERY NUMBER_OF_LOGICAL_CORES)
endif()
set(CTEST_RESOURCE_SPEC_FILE ${PROJECT_BINARY_DIR}/test-processors.json)
file(CONFIGURE OUTPUT ${CTEST_RESOURCE_SPEC_FILE} CONTENT [[
{
  "version": {"major": 1, "minor": 0},
  "local": [{"processors": [{"id": "machine", "slots": @processors@}]}]
}
]] @ONLY)
set(FREDPTR_EACH_TEST RESOURCE_GROUPS processors:1)

# Each source of tests includes GoogleTest's header, which is most of its
# compile: a program of tests, given to fredptr_test_program(), takes it
# precompiled once, with FredPtr's unit tests (testing/). With g++ alone:
# clang-tidy reads the clang build's commands without building it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(FREDPTR_PRECOMPILED_TEST_HEADER <gtest/gtest.h>)
endif()
function(fredptr_test_program target)
    if(FREDPTR_PRECOMPILED_TEST_HEADER)
        target_precompile_headers(${target} REUSE_FROM fredptr_owner_tests_objects)
    endif()
endfunction()

# Where Python finds the tools' package, for the tests and the targets that run
# it: any test may be a Python one that imports it.
set(FREDPTR_PYTHONPATH PYTHONPATH=${PROJECT_SOURCE_DIR}/tools)

function(fredptr_test_defaults)
    get_property(tests DIRECTORY PROPERTY TESTS)
    if(tests)
        set_tests_properties(${tests} PROPERTIES ${FREDPTR_EACH_TEST})
        set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT ${FREDPTR_PYTHONPATH})
    endif()
endfunction()
