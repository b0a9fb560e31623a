# The ownership recorder steps through a program under gdb, one statement at a
# time: that takes g++'s debug information and no optimisation, as the debug
# preset builds. Where it runs, FREDPTR_RECORD_COMMAND is its command line, for
# the targets that record and the tests that check what it records, and
# FREDPTR_GDB is the gdb it runs; elsewhere the command is empty, and they are
# left out. The gallery of mistakes also runs each mistake under memcheck and
# builds FredPtr's unit tests on it: FREDPTR_GALLERY says whether this build
# has it.
set(FREDPTR_RECORD_COMMAND "")
set(FREDPTR_GALLERY OFF)
if(NOT FREDPTR_RECORDER)
    return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CROSSCOMPILING)
    message(FATAL_ERROR "FREDPTR_RECORDER needs a native g++ build, as the debug preset makes")
endif()
find_program(FREDPTR_GDB gdb)
if(NOT FREDPTR_GDB)
    message(STATUS "gdb not found: the ownership recorder's targets and tests are skipped "
                   "(install Debian's gdb package)")
    return()
endif()
# By its path, not as a target, as the tests name every host program.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FREDPTR_RECORD_COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/ownership.py
    --gdb ${FREDPTR_GDB})

if(NOT BUILD_TESTING)
    return()
endif()
if(NOT FREDPTR_MEMCHECK_COMMAND)
    message(STATUS "valgrind not found: the gallery of mistakes is skipped "
                   "(install Debian's valgrind package)")
    return()
endif()
set(FREDPTR_GALLERY ON)
