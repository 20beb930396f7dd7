# Run by CPack in the Debian package's staging area before the package is
# made, doing what debhelper does for a Debian package:
# - strips the programs as dh_strip does: no symbols, no .comment or .note;
# - compresses the man pages and the changelog with gzip -9n (no name or time
#   stamp in the file, so the package is reproducible);
# - adds lintian's overrides for the package.
set(usr "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

function(kelto_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${ARGN}: ${failed}")
  endif()
endfunction()

file(GLOB programs LIST_DIRECTORIES false "${usr}/bin/*")
foreach(program IN LISTS programs)
  file(READ "${program}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    kelto_run("${CPACK_KELTO_STRIP}" --remove-section=.comment --remove-section=.note "${program}")
  endif()
endforeach()

file(GLOB_RECURSE documents LIST_DIRECTORIES false
  "${usr}/share/man/*" "${usr}/share/doc/*/changelog")
list(FILTER documents EXCLUDE REGEX "\\.gz$")
foreach(document IN LISTS documents)
  kelto_run(gzip -9nf "${document}")
endforeach()

set(overrides "${usr}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_KELTO_LINTIAN_OVERRIDES}" "${overrides}/kelto-textkonverter")
# Whatever the umask: folders 0755, the file 0644.
file(CHMOD "${usr}/share/lintian" "${overrides}" DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD "${overrides}/kelto-textkonverter" FILE_PERMISSIONS
  OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
