# The linker every program of the build is linked with, and the tools' variants
# too (FREDPTR_LINK_OPTIONS, which cmake/Variants.cmake writes for them): gold,
# where the compiler can use it, which links a program with debug information
# in a third of the default linker's time. The tests link such programs by the
# hundred. gold makes ELF programs alone: a Windows build keeps its linker.
include(CheckLinkerFlag)
set(FREDPTR_LINK_OPTIONS "")
if(NOT WIN32)
    check_linker_flag(CXX -fuse-ld=gold FREDPTR_LINKS_WITH_GOLD)
    if(FREDPTR_LINKS_WITH_GOLD)
        set(FREDPTR_LINK_OPTIONS -fuse-ld=gold)
    endif()
endif()
add_link_options(${FREDPTR_LINK_OPTIONS})
