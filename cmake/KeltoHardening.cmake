# Hardening. On Windows what mingw-w64 offers (see below); on Linux the
# hardening of a Debian package: the flags that dpkg-buildflags gives a package with all of Debian's hardening features
# (stack protector, fortified functions, format checks, full RELRO with
# bind-now; PIE is the compiler's default), without its optimisation and
# debug flags, which the build type decides. Off with sanitizers and the
# fuzzer, whose own checks the fortified functions would bypass.
if(KELTO_SANITIZE OR KELTO_FUZZ)
  set(KELTO_HARDEN_DEFAULT OFF)
else()
  set(KELTO_HARDEN_DEFAULT ON)
endif()
option(KELTO_HARDEN "Build with the hardening flags of a Debian package" ${KELTO_HARDEN_DEFAULT})
if(NOT KELTO_HARDEN)
  return()
endif()

if(WIN32)
  # mingw-w64 offers the stack protector and fortified functions; both come
  # from libssp, linked in statically like the other run-times (its guard's
  # seed comes from advapi32, which Windows ships). ASLR and DEP are set in
  # the toolchain file; high-entropy ASLR and control-flow guard do not exist
  # for 32-bit programs built with gcc.
  add_compile_options(-fstack-protector-strong $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  # The driver adds libssp when it links with the flag.
  add_link_options(-fstack-protector-strong)
  return()
endif()

find_program(KELTO_DPKG_BUILDFLAGS dpkg-buildflags)
# dpkg-buildflags' defaults on Debian 12, for a machine without dpkg-dev.
set(KELTO_HARDEN_CPPFLAGS -D_FORTIFY_SOURCE=2)
set(KELTO_HARDEN_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
set(KELTO_HARDEN_LDFLAGS -Wl,-z,relro -Wl,-z,now)
if(KELTO_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${KELTO_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
    set(KELTO_HARDEN_${kind} ${flags})
  endforeach()
endif()
message(STATUS "Hardening: ${KELTO_HARDEN_CPPFLAGS} ${KELTO_HARDEN_CXXFLAGS} ${KELTO_HARDEN_LDFLAGS}")

# Fortified functions need the optimiser; a debug build goes without them.
foreach(flag IN LISTS KELTO_HARDEN_CPPFLAGS)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_compile_options(${KELTO_HARDEN_CXXFLAGS})
add_link_options(${KELTO_HARDEN_LDFLAGS})
