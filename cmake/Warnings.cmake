# Compiler settings shared by the library, the program and the tests; each
# links this target PRIVATE so nothing leaks to other consumers. Each compiler
# gets only the flags it understands. cmake/Variants.cmake gives the two lists
# below to the gallery and the exercises, which compile on their own.
set(gcc_like_warnings
    -Wall                   # the common set
    -Wextra                 # and the less common one
    -Wdeprecated-copy-dtor  # an implicit copy of a class with its own destructor
    -Wpedantic              # no compiler extensions
    -Wshadow                # a name hiding another in an outer scope
    -Wconversion            # implicit conversions that may change a value
    -Wsign-conversion       # implicit signed/unsigned conversions
    -Wold-style-cast        # C casts hide what kind of cast is meant
    -Wnon-virtual-dtor      # a class with virtuals but a non-virtual destructor
    -Woverloaded-virtual    # an overload hiding a virtual function
    -Wcast-align            # casts that raise a pointer's required alignment
    -Wformat=2              # format strings that cannot be checked
    -Wimplicit-fallthrough  # a switch case falling through unmarked
    -Wnull-dereference      # a path on which a pointer known to be null is used
    -Wdouble-promotion      # float arithmetic silently done in double
)
# g++ alone has these.
set(gcc_warnings
    -Wduplicated-cond       # an else-if testing a condition already tested
    -Wduplicated-branches   # if and else doing the same thing, usually a paste
    -Wlogical-op            # && or || whose operands make it always true or false
    -Wuseless-cast          # a cast to the type the value already has
)
# Not built or tested here: MSVC's nearest equivalents, for whoever builds with it.
set(msvc_warnings
    /W4                     # all but the noisiest warnings
    /permissive-            # standard conformance, no extensions
)
set(gcc_like $<CXX_COMPILER_ID:GNU,Clang,AppleClang>)
set(gcc $<CXX_COMPILER_ID:GNU>)
set(msvc $<CXX_COMPILER_ID:MSVC>)

# A target sets FREDPTR_WARNINGS_ARE_ERRORS to OFF to keep its warnings warnings.
set(warnings_are_errors
    "$<NOT:$<STREQUAL:$<TARGET_PROPERTY:FREDPTR_WARNINGS_ARE_ERRORS>,OFF>>")

add_library(fredptr_warnings INTERFACE)
target_compile_options(fredptr_warnings INTERFACE
    "$<${gcc_like}:${gcc_like_warnings}>"
    "$<${gcc}:${gcc_warnings}>"
    "$<${msvc}:${msvc_warnings}>"
    # CI's presets: a warning fails the build, unless the target is one where
    # warnings are to be seen and not stop anything, such as the playground.
    "$<$<AND:$<BOOL:${FREDPTR_WERROR}>,${warnings_are_errors}>:$<IF:${msvc},/WX,-Werror>>"
)
