# valgrind's memcheck, as the tests and the tools run a program under it:
# FREDPTR_MEMCHECK_COMMAND, empty where valgrind is not installed. Any error,
# and any block not freed at exit (even one still reachable, but for the
# runtimes' own in tests/valgrind.supp), fails the run with status 99.
# Reading inlined frames from the C library's debug information took a fifth of
# each run, and none of the project's own frames is inlined: the presets that
# run memcheck build without debug information, the tools' builds without
# optimisation.
find_program(FREDPTR_VALGRIND valgrind)
if(FREDPTR_VALGRIND)
    set(FREDPTR_MEMCHECK_COMMAND ${FREDPTR_VALGRIND} -q --leak-check=full --show-leak-kinds=all
        --errors-for-leak-kinds=all --error-exitcode=99 --read-inline-info=no
        --suppressions=${PROJECT_SOURCE_DIR}/tests/valgrind.supp)
else()
    set(FREDPTR_MEMCHECK_COMMAND "")
endif()
