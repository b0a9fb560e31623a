# Compiler settings shared by the library, the program and the tests; each
# links this target PRIVATE so nothing leaks to other consumers.
add_library(fredptr_warnings INTERFACE)
target_compile_options(fredptr_warnings INTERFACE
    -Wall                   # the common set
    -Wextra                 # and the less common one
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
    $<$<BOOL:${FREDPTR_WERROR}>:-Werror>  # CI's presets: a warning fails the build
)
