# The fonts of the Qt tests and benchmarks: a fontconfig configuration of
# their own (fonts.conf.in) that names the fonts scripts/deps.sh installs and
# nothing else, so that the machine's other fonts change nothing.
set(KELTO_TEST_FONTS /usr/share/fonts CACHE PATH
  "The folder that holds the fonts of the Qt tests, as scripts/deps.sh installs them")

# kelto_test_fonts(VAR): writes the configuration into the current binary
# folder and sets VAR to the environment that selects it.
function(kelto_test_fonts var)
  set(KELTO_TEST_FONT_CACHE ${CMAKE_CURRENT_BINARY_DIR}/fontconfig-cache)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/fonts.conf.in ${CMAKE_CURRENT_BINARY_DIR}/fonts.conf @ONLY)
  set(${var} FONTCONFIG_FILE=${CMAKE_CURRENT_BINARY_DIR}/fonts.conf
    FONTCONFIG_PATH=${CMAKE_CURRENT_BINARY_DIR} PARENT_SCOPE)
endfunction()
