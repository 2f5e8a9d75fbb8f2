# Debian's hardening flags (dpkg-buildflags with DEB_BUILD_MAINT_OPTIONS=hardening=+all) on every
# Linux build that is not a sanitizer or fuzzing build: checked libc calls (_FORTIFY_SOURCE=2,
# where the optimiser runs), the strong stack protector, and read-only relocations bound at start
# (relro, now). GCC on Debian makes position-independent executables by default.
# scripts/package.sh passes dpkg-buildflags' own flags; a _FORTIFY_SOURCE already among the
# flags is left as it is.
if(NOT WIN32 AND NOT ORVANE_SANITIZE AND NOT ORVANE_FUZZ)
  if(NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions($<$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>:_FORTIFY_SOURCE=2>)
  endif()
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
