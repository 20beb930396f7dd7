# Warnings and sanitizers for the project's own targets.
add_library(kelto_warnings INTERFACE)
if(MSVC)
  target_compile_options(kelto_warnings INTERFACE /W4 $<$<BOOL:${KELTO_WERROR}>:/WX>)
else()
  target_compile_options(kelto_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wnull-dereference
    -Wimplicit-fallthrough
    $<$<BOOL:${KELTO_WERROR}>:-Werror>)
endif()

if(KELTO_SANITIZE)
  add_compile_options(-fsanitize=${KELTO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KELTO_SANITIZE})
endif()
