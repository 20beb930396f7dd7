# Static checks as tests of the build that sets KELTO_LINT (the release preset).
find_program(KELTO_BASH bash REQUIRED)
set(lint ${PROJECT_SOURCE_DIR}/scripts/lint.sh)
add_kelto_script_test(lint.clang_format ${KELTO_BASH} ${lint} format)
add_kelto_script_test(lint.clang_tidy ${KELTO_BASH} ${lint} tidy ${PROJECT_BINARY_DIR})
add_kelto_script_test(lint.cppcheck ${KELTO_BASH} ${lint} cppcheck ${PROJECT_BINARY_DIR})
