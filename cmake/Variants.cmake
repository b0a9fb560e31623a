# What the tools need to build and run FredPtr's variants on their own (the
# gallery's patched owners, a learner's exercises), written at generate time to
# ${PROJECT_BINARY_DIR}/fredptr-variants.json and read by
# tools/fredptr/variants/toolchain.py: each compiler with the project's
# warnings, the library as its target builds it, the demo, the tests' helpers
# and FredPtr's unit tests, GoogleTest as the build found it, the memcheck
# command, and what every link takes (cmake/Linker.cmake). Whatever a target
# has is read from the target when the build is generated, so the file follows
# wherever a source, a folder or an option moves; a target this build does not
# define gives nothing.
#
# The values go into JSON strings as they are: no path or flag of this project
# holds a double quote or a backslash.
if(CMAKE_CROSSCOMPILING)
    return() # the tools build and run their variants on this machine, beside the tests
endif()

# Both compilers, whichever this build uses, each with the warnings that
# cmake/Warnings.cmake gives it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(FREDPTR_VARIANTS_GXX ${CMAKE_CXX_COMPILER})
else()
    find_program(FREDPTR_VARIANTS_GXX g++)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(FREDPTR_VARIANTS_CLANGXX ${CMAKE_CXX_COMPILER})
else()
    find_program(FREDPTR_VARIANTS_CLANGXX clang++)
endif()

# out: a JSON array of the strings of a list, which may be a generator
# expression. An empty list gives [""], which the reader drops.
function(variants_array out list)
    set(${out} "[\"$<JOIN:${list},\"$<COMMA> \">\"]" PARENT_SCOPE)
endfunction()

# out: a JSON array of a target's property, or of nothing where the build has
# no such target.
function(variants_property out target property)
    variants_array(array "$<$<TARGET_EXISTS:${target}>:$<TARGET_PROPERTY:${target},${property}>>")
    set(${out} ${array} PARENT_SCOPE)
endfunction()

variants_array(gxx_warnings "${gcc_like_warnings};${gcc_warnings}")
variants_array(clangxx_warnings "${gcc_like_warnings}")
variants_array(implicit_includes "${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES}")
variants_array(memcheck "${FREDPTR_MEMCHECK_COMMAND}")
variants_array(link_options "${FREDPTR_LINK_OPTIONS}")
foreach(property IN ITEMS SOURCE_DIR SOURCES COMPILE_OPTIONS COMPILE_DEFINITIONS
        INCLUDE_DIRECTORIES COMPILE_FEATURES CXX_STANDARD)
    variants_property(library_${property} fredptr ${property})
endforeach()
variants_property(library_warnings fredptr_warnings INTERFACE_COMPILE_OPTIONS)
variants_property(demo_folder fredptr-demo SOURCE_DIR)
variants_property(demo_sources fredptr-demo SOURCES)
variants_property(helpers_folder fredptr_failing_operator_new SOURCE_DIR)
variants_property(helpers_sources fredptr_failing_operator_new SOURCES)
variants_property(tests_folder fredptr_owner_tests SOURCE_DIR)
variants_property(tests_sources fredptr_owner_tests INTERFACE_SOURCES)
variants_property(tests_includes fredptr-tests INCLUDE_DIRECTORIES)
variants_property(gtest_includes GTest::gtest INTERFACE_INCLUDE_DIRECTORIES)
variants_array(gtest_libraries "$<$<TARGET_EXISTS:GTest::gtest_main>:$<TARGET_LINKER_FILE:GTest::gtest_main>;$<TARGET_LINKER_FILE:GTest::gtest>>")

# A target's sources are named relative to its folder. The library's compile
# options come with those of the warnings target it links, which the tools
# leave out: they give each compiler its own warnings, and never make them
# errors.
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fredptr-variants.json CONTENT "{
  \"compilers\": {
    \"g++\": {\"command\": \"${FREDPTR_VARIANTS_GXX}\", \"warnings\": ${gxx_warnings}},
    \"clang++\": {\"command\": \"${FREDPTR_VARIANTS_CLANGXX}\", \"warnings\": ${clangxx_warnings}}
  },
  \"implicit_include_directories\": ${implicit_includes},
  \"library\": {
    \"folder\": ${library_SOURCE_DIR},
    \"sources\": ${library_SOURCES},
    \"compile_options\": ${library_COMPILE_OPTIONS},
    \"warning_options\": ${library_warnings},
    \"compile_definitions\": ${library_COMPILE_DEFINITIONS},
    \"include_directories\": ${library_INCLUDE_DIRECTORIES},
    \"compile_features\": ${library_COMPILE_FEATURES},
    \"cxx_standard\": ${library_CXX_STANDARD}
  },
  \"demo\": {\"folder\": ${demo_folder}, \"sources\": ${demo_sources}},
  \"test_helpers\": {\"folder\": ${helpers_folder}, \"sources\": ${helpers_sources}},
  \"owner_tests\": {
    \"folder\": ${tests_folder},
    \"sources\": ${tests_sources},
    \"include_directories\": ${tests_includes}
  },
  \"googletest\": {\"include_directories\": ${gtest_includes}, \"libraries\": ${gtest_libraries}},
  \"memcheck\": ${memcheck},
  \"link_options\": ${link_options}
}
"
    # After CONTENT: CMake 3.25 crashes on a TARGET before it. The target whose
    # properties an expression without one reads, such as the warnings'.
    TARGET fredptr)
