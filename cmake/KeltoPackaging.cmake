# The program as users install it, made with CPack into <build>/packages:
#   Linux build:   cpack -G DEB   ->  kelto-textkonverter_<version>_<arch>.deb
#   Windows build: cpack -G ZIP   ->  KeltoTextkonverter-<version>-win32.zip
#                  cpack -G NSIS  ->  KeltoTextkonverter-<version>-win32.exe,
#                                     the installer (cmake/nsis/NSIS.template.in)
# Included before the subdirectories, since it also sets the install layout
# that their install rules use. The version is the project's.

set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kelto-Projekt")
set(CPACK_PACKAGE_CONTACT "Kelto-Projekt <kelto-textkonverter@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert text to and from one-line Kelto-Text")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_VERBATIM_VARIABLES ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  # One folder: the programs beside their guide.
  set(CMAKE_INSTALL_BINDIR .)
  include(GNUInstallDirs)
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  set(KELTO_PACKAGE_FILE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip)
  set(KELTO_PACKAGE_FOLDER ${CPACK_PACKAGE_FILE_NAME})

  # The installer: Debian's nsis, with a German template of our own.
  set(KELTO_INSTALLER_FILE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.exe)
  set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake/nsis)
  set(CPACK_KELTO_DISPLAY_NAME ${KELTO_DISPLAY_NAME})
  set(CPACK_KELTO_ICON ${PROJECT_SOURCE_DIR}/resources/icon/kelto-textkonverter.ico)

  # The zip holds the programs exactly as the tests ran them, so they are
  # linked without their symbol table and debug sections.
  add_link_options($<$<CONFIG:Release>:-s>)

  # Notepad reads a UTF-8 file as UTF-8 only with the byte order mark.
  string(ASCII 239 187 191 KELTO_UTF8_BOM)
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/LIESMICH.txt
    ${PROJECT_BINARY_DIR}/LIESMICH.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/LIESMICH.txt DESTINATION .)

  # The programs link mingw-w64's run-time libraries in statically; their
  # licences (winpthreads' among them) ask for the notices to go along.
  set(KELTO_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-i686-dev/copyright)
  if(NOT EXISTS ${KELTO_MINGW_COPYRIGHT})
    message(FATAL_ERROR "${KELTO_MINGW_COPYRIGHT} is missing: install mingw-w64-i686-dev")
  endif()
  file(READ ${KELTO_MINGW_COPYRIGHT} KELTO_MINGW_NOTICES)
  # configure_file's NEWLINE_STYLE leaves the substituted text as it is.
  string(REPLACE "\n" "\r\n" KELTO_MINGW_NOTICES "${KELTO_MINGW_NOTICES}")
  configure_file(${PROJECT_SOURCE_DIR}/resources/windows/LIZENZEN.txt.in
    ${PROJECT_BINARY_DIR}/LIZENZEN.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/LIZENZEN.txt DESTINATION .)
else()
  include(GNUInstallDirs)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME kelto-textkonverter)
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(CPACK_DEBIAN_FILE_NAME
    ${CPACK_DEBIAN_PACKAGE_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
  set(KELTO_PACKAGE_FILE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_DEBIAN_FILE_NAME})
  set(CPACK_DEBIAN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[Kelto-Text is a one-line form of a multi-line text: every line break is
written as "#" and every "#" of the text as "\#". The program has one
window with a German user interface: a text area and two buttons that
convert its whole content in either direction.

The package also contains kelto, the same conversions as a command-line
filter for scripts and large files.]=])
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The window measures its controls in Liberation Sans (or Arimo), shows
  # Qt's own texts in German when Qt's translations are there, and is a
  # Wayland window with Qt's Wayland platform (else it runs through XWayland).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-liberation | fonts-liberation2 | fonts-croscore, qt6-translations-l10n, qt6-wayland")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The programs are stripped, the man pages and the changelog compressed and
  # lintian's overrides added in the staging area, as Debian ships them; a
  # plain `cmake --install` leaves all that out.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/KeltoDebStage.cmake)
  set(CPACK_KELTO_STRIP ${CMAKE_STRIP})
  set(CPACK_KELTO_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/resources/linux/lintian-overrides)

  set(linux ${PROJECT_SOURCE_DIR}/resources/linux)
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelto-textkonverter)
  install(FILES ${linux}/copyright ${linux}/changelog DESTINATION ${docdir})
endif()

include(CPack)
