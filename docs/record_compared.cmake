# Records the standard owners' program into RECORD, then the demo beside it into
# docs/standard-owners.html; with CHECK=--check, checks that page against the
# run instead. The ownership target and the ownership.recorded.standard_owners
# test both run it, so that they cannot differ.
execute_process(
    COMMAND ${PYTHON} ${RECORDER} --gdb ${GDB} ${STANDARD} --quiet --json ${RECORD}
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(
    COMMAND ${PYTHON} ${RECORDER} --gdb ${GDB} ${DEMO} --quiet --compare ${RECORD} ${CHECK}
        --html docs/standard-owners.html --link-page-code
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "docs/standard-owners.html is not what the runs show")
endif()
