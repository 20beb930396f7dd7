# add_kelto_test(NAME SOURCES... [LIBRARIES libs...] [ARGS args...])
#
# Builds a GoogleTest program and registers it with ctest under
# ${KELTO_TEST_PREFIX}NAME, so that the builds of one test run (release,
# sanitizers, Windows) can share one ctest summary. In a cross build the test
# runs through CMAKE_CROSSCOMPILING_EMULATOR (Wine).
if(CMAKE_CROSSCOMPILING)
  # No GoogleTest library for the target system: build it from Debian's sources.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gmock gtest_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
  # One Wine prefix and X server for all tests of this build, set up before them.
  add_test(NAME ${KELTO_TEST_PREFIX}wine_setup COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --setup)
  add_test(NAME ${KELTO_TEST_PREFIX}wine_cleanup COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} --cleanup)
  set_tests_properties(${KELTO_TEST_PREFIX}wine_setup PROPERTIES FIXTURES_SETUP kelto_wine)
  set_tests_properties(${KELTO_TEST_PREFIX}wine_cleanup PROPERTIES FIXTURES_CLEANUP kelto_wine)
else()
  find_package(GTest REQUIRED)
endif()

function(add_kelto_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;ARGS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest GTest::gtest_main kelto_warnings)
  add_test(NAME ${KELTO_TEST_PREFIX}${name} COMMAND ${name} ${ARG_ARGS})
  if(CMAKE_CROSSCOMPILING)
    set_tests_properties(${KELTO_TEST_PREFIX}${name} PROPERTIES FIXTURES_REQUIRED kelto_wine)
  endif()
  if(ARG_LABELS)
    set_tests_properties(${KELTO_TEST_PREFIX}${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# add_kelto_script_test(NAME COMMAND...): a test that is not a GoogleTest program.
function(add_kelto_script_test name)
  add_test(NAME ${KELTO_TEST_PREFIX}${name} COMMAND ${ARGN})
endfunction()
