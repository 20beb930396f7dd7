# add_kelto_test(NAME SOURCES... [LIBRARIES libs...] [ARGS args...])
#
# Builds a GoogleTest program and registers it with ctest under
# ${KELTO_TEST_PREFIX}NAME, so that the builds of one test run (release,
# sanitizers, Windows) can share one ctest summary. In a cross build the test
# runs through CMAKE_CROSSCOMPILING_EMULATOR (Wine).
find_package(GTest REQUIRED)

function(add_kelto_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;ARGS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest GTest::gtest_main kelto_warnings)
  add_test(NAME ${KELTO_TEST_PREFIX}${name} COMMAND ${name} ${ARG_ARGS})
  if(ARG_LABELS)
    set_tests_properties(${KELTO_TEST_PREFIX}${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# add_kelto_script_test(NAME COMMAND...): a test that is not a GoogleTest program.
function(add_kelto_script_test name)
  add_test(NAME ${KELTO_TEST_PREFIX}${name} COMMAND ${ARGN})
endfunction()
