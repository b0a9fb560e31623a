# What every test of this build has. Each folder that adds tests calls
# fredptr_test_defaults() once they are added: any of them may be a Python one
# that imports the tools' package.
#
# Where Python finds the tools' package, for the tests and the targets that run it.
set(FREDPTR_PYTHONPATH PYTHONPATH=${PROJECT_SOURCE_DIR}/tools)

function(fredptr_test_defaults)
    get_property(tests DIRECTORY PROPERTY TESTS)
    if(tests)
        set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT ${FREDPTR_PYTHONPATH})
    endif()
endfunction()
