# Runs the Windows build's programs, its tests among them, under Wine. The
# build has a Wine prefix of its own, shares nothing with the user's, and has
# Wine's diagnostics and its offers to install Mono and Gecko turned off.
find_program(FREDPTR_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
find_program(FREDPTR_WINESERVER NAMES wineserver PATHS /usr/lib/wine REQUIRED)
set(wine_prefix ${CMAKE_BINARY_DIR}/wine)
set(wine_environment env WINEPREFIX=${wine_prefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_environment} ${FREDPTR_WINE})

# Wine announces on standard error what it sets up on its first start: do that
# now, away from what the tests compare.
if(NOT EXISTS ${wine_prefix})
    message(STATUS "Creating the Wine prefix ${wine_prefix}")
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
        OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE wineboot_status)
    if(NOT wineboot_status EQUAL 0)
        message(FATAL_ERROR "wineboot could not create ${wine_prefix}: ${wineboot_status}")
    endif()
endif()

# Wine starts its server and services anew for a program started when none is
# running, which takes seconds; tests that require this fixture share one
# server, kept running from the first of them to the last.
set(FREDPTR_START_WINESERVER sh ${CMAKE_CURRENT_LIST_DIR}/start-wineserver.sh
    ${FREDPTR_WINESERVER} ${FREDPTR_WINE})
add_test(NAME wine.start_server COMMAND ${wine_environment}
    ${FREDPTR_START_WINESERVER} ${CMAKE_BINARY_DIR}/wineserver.log)
add_test(NAME wine.stop_server COMMAND ${wine_environment} ${FREDPTR_WINESERVER} --kill)
set_tests_properties(wine.start_server PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine.stop_server PROPERTIES FIXTURES_CLEANUP wine)
set(FREDPTR_TEST_PROPERTIES FIXTURES_REQUIRED wine)
