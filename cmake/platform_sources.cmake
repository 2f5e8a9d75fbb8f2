# Platform files: a source whose name ends in _linux.cpp is built for Linux only, one ending in
# _windows.cpp for Windows only, every other one for both. A part with a file a platform keeps
# them side by side, NAME_linux.cpp and NAME_windows.cpp, behind the NAME.hpp that both implement.
#
# orvane_platform_sources(VAR PATTERN...) sets VAR to the files the glob patterns (relative to the
# current source folder) find, less the other platform's.
function(orvane_platform_sources out)
  file(GLOB sources CONFIGURE_DEPENDS ${ARGN})
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_linux\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
