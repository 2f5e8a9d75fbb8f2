#!/usr/bin/env bash
# Where the Windows sysroot of scripts/windows/build-deps.sh lives. Run it to print the path, or
# source it to get ORVANE_WIN_CACHE (sources and sysroots) and ORVANE_WIN_SYSROOT exported.
# cmake/toolchain-mingw64.cmake derives the same path from the same file.
_orvane_win_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ORVANE_WIN_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/orvane"
ORVANE_WIN_KEY="$(sha256sum "$_orvane_win_dir/pins.txt" | cut -c1-16)"
ORVANE_WIN_SYSROOT="$ORVANE_WIN_CACHE/mingw64-$ORVANE_WIN_KEY"
export ORVANE_WIN_CACHE ORVANE_WIN_KEY ORVANE_WIN_SYSROOT
unset _orvane_win_dir
if [ "${BASH_SOURCE[0]}" = "$0" ]; then echo "$ORVANE_WIN_SYSROOT"; fi
