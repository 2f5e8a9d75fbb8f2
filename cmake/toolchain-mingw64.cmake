# Cross-building for 64-bit Windows with Debian's mingw-w64 (POSIX thread model, GCC 12).
# The libraries come from the static sysroot that scripts/windows/build-deps.sh builds under the
# user's cache folder; its path is derived here from scripts/windows/pins.txt exactly as
# scripts/windows/env.sh derives it, or given with -DORVANE_WIN_SYSROOT=... .
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ORVANE_WIN_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ORVANE_WIN_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVANE_WIN_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVANE_WIN_TRIPLE}-windres)
set(CMAKE_AR ${ORVANE_WIN_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORVANE_WIN_TRIPLE}-ranlib CACHE FILEPATH "")

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_orvane_cache "$ENV{XDG_CACHE_HOME}")
else()
  set(_orvane_cache "$ENV{HOME}/.cache")
endif()
file(SHA256 "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/pins.txt" _orvane_key)
string(SUBSTRING "${_orvane_key}" 0 16 _orvane_key)
set(_orvane_derived "${_orvane_cache}/orvane/mingw64-${_orvane_key}")
# A sysroot of the cache folder that an earlier configure derived from other pins is derived
# again: a changed pin means another sysroot, and a build folder must not keep the old one.
if(ORVANE_WIN_SYSROOT MATCHES "^${_orvane_cache}/orvane/mingw64-[0-9a-f]+$")
  set(ORVANE_WIN_SYSROOT "")
endif()
if(NOT ORVANE_WIN_SYSROOT AND DEFINED ENV{ORVANE_WIN_SYSROOT} AND NOT "$ENV{ORVANE_WIN_SYSROOT}" STREQUAL "")
  set(ORVANE_WIN_SYSROOT "$ENV{ORVANE_WIN_SYSROOT}")
endif()
if(NOT ORVANE_WIN_SYSROOT)
  set(ORVANE_WIN_SYSROOT "${_orvane_derived}")
endif()
set(ORVANE_WIN_SYSROOT "${ORVANE_WIN_SYSROOT}" CACHE PATH "Static Windows sysroot (scripts/windows/build-deps.sh)" FORCE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANE_WIN_SYSROOT)

set(CMAKE_FIND_ROOT_PATH "${ORVANE_WIN_SYSROOT}" /usr/${ORVANE_WIN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Prefer the static archive when both kinds are present (zlib ships libz.dll.a next to libz.a).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .dll.a .lib)

# pkg-config sees only the sysroot's and the mingw zlib's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${ORVANE_WIN_SYSROOT}/lib/pkgconfig:/usr/${ORVANE_WIN_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# One self-contained .exe: no libgcc, libstdc++ or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Test programs and try_run results run under Wine, through a wrapper that retries a start Wine
# itself failed (scripts/windows/run-under-wine.sh).
find_program(ORVANE_WINE wine)
if(ORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    "/bin/sh;${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/run-under-wine.sh;${ORVANE_WINE}")
endif()
