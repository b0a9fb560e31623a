# The Python interpreter that the tests, the recorder and the gallery start,
# unless Python3_EXECUTABLE names one. Where python3 is a launcher that looks
# for the interpreter anew at each start, as a version manager's shim does
# (pyenv's takes a tenth of a second), the interpreter it starts is named
# instead: the tests start Python over a hundred times.
if(NOT DEFINED CACHE{Python3_EXECUTABLE})
    find_program(python3_on_path NAMES python3 NO_CACHE)
    if(python3_on_path)
        execute_process(COMMAND ${python3_on_path} -c "import sys; print(sys.executable)"
            OUTPUT_VARIABLE interpreter OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE failed ERROR_QUIET)
        if(NOT failed AND IS_ABSOLUTE "${interpreter}" AND EXISTS "${interpreter}")
            set(Python3_EXECUTABLE ${interpreter} CACHE FILEPATH "The Python interpreter")
        endif()
    endif()
endif()
