# Static checks as tests of the builds that set KELTO_LINT (the release and
# win32 presets, so that each back end's own files are checked).
find_program(KELTO_BASH bash REQUIRED)
set(lint ${PROJECT_SOURCE_DIR}/scripts/lint.sh)
if(NOT CMAKE_CROSSCOMPILING)
  add_kelto_script_test(lint.clang_format ${KELTO_BASH} ${lint} format)
  add_kelto_script_test(lint.layers ${KELTO_BASH} ${lint} layers)
endif()
add_kelto_script_test(lint.clang_tidy ${KELTO_BASH} ${lint} tidy ${PROJECT_BINARY_DIR})
add_kelto_script_test(lint.cppcheck ${KELTO_BASH} ${lint} cppcheck ${PROJECT_BINARY_DIR})
