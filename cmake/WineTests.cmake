# Tests of the Windows build, run under Wine in a prefix of their own under
# the build folder. GoogleTest is built from Debian's sources
# (/usr/src/googletest) with the cross compiler.
set(PELMORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${PELMORA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own build names its targets GTest::gtest and so on, as the
# installed package does.

if(NOT PELMORA_WINE)
  message(FATAL_ERROR "The Windows tests run under Wine: install wine64 (scripts/setup.sh installs it)")
endif()

set(PELMORA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# The C locale in UTF-8: Wine then takes English (United States) for the
# user (the tests pin its time stamps and code page 1252), and host file
# names in UTF-8. PELMORA_WINE_SETTINGS is all but the prefix, for the
# tests that have a prefix of their own.
set(PELMORA_WINE_SETTINGS WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= LANG=C.UTF-8 LC_ALL=C.UTF-8)
set(PELMORA_WINE_ENVIRONMENT WINEPREFIX=${PELMORA_WINEPREFIX} ${PELMORA_WINE_SETTINGS})

# One fixture makes the prefix (with Carlito standing in for Calibri) before
# any test runs under it.
add_test(NAME wine_prefix
  COMMAND ${CMAKE_COMMAND} -E env ${PELMORA_WINE_ENVIRONMENT}
          bash ${PROJECT_SOURCE_DIR}/tests/win32/wine-prefix.sh ${PELMORA_WINE})
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)

# Each test program runs as one test: discovering its cases one by one
# would start Wine once for each.
function(pelmora_wine_test target)
  cmake_parse_arguments(arg "" "TIMEOUT" "ARGS" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()
  add_test(NAME ${target}
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/win32/wine-run.sh $<TARGET_FILE:${target}> --gtest_brief=1 ${arg_ARGS})
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "${PELMORA_WINE_ENVIRONMENT};PELMORA_WINE=${PELMORA_WINE}" FIXTURES_REQUIRED wine
    TIMEOUT ${arg_TIMEOUT} LABELS wine)
endfunction()

# The test folders call gtest_discover_tests as on Linux; here it stands
# for one Wine run of the program.
function(gtest_discover_tests target)
  pelmora_wine_test(${target})
endfunction()
