#!/usr/bin/env bash
# SVG coverage of the Linux renderer (librsvg) and the Windows renderer (nanosvg) on the same
# corpus, side by side, as the markdown tables of docs/svg-windows.md:
#   bench/svg-coverage.sh          the Windows column from the Windows build's corpus suite under
#                                  Wine (build/windows-ci), or, when that build is missing, from a
#                                  Linux build with the nanosvg renderer (build/svg-nanosvg)
# Both columns run tests/decode/test_svg_corpus.cpp, with its tolerance, on ../shared/corpus/svg.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
corpus="$(cd "$root/.." && pwd)/shared/corpus/svg/librsvg"
jobs="${ORVANE_TEST_JOBS:-4}"
out="$root/build/svg-coverage"
mkdir -p "$out"
[ -d "$corpus" ] || { echo "error: no SVG corpus at $corpus" >&2; exit 1; }

cmake --preset release -S "$root" > /dev/null
cmake --build "$root/build/release" -j "$jobs" --target decode_test_svg_corpus orvane-svg-render >&2
(cd "$root/build/release" && ./bin/decode_test_svg_corpus --gtest_output="json:$out/linux.json" > "$out/linux.log" 2>&1 || true)

windows_build="$root/build/windows-ci"
if [ -f "$windows_build/bin/decode_test_svg_corpus.exe" ]; then
  prefix="$(mktemp -d)"
  trap 'WINEPREFIX="$prefix" wineserver -k 2> /dev/null || true; rm -rf "$prefix"' EXIT
  export WINEPREFIX="$prefix" WINEDEBUG=-all
  wineboot -i > /dev/null 2>&1
  (cd "$windows_build" && wine ./bin/decode_test_svg_corpus.exe --gtest_output="json:$(winepath -w "$out/windows.json")" > "$out/windows.log" 2>&1 || true)
  source_of_windows="Windows build under Wine ($windows_build)"
else
  # nanosvg's two headers, from the Windows sysroot or else from Debian's libsdl2-image source.
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/orvane"
  headers="$cache/nanosvg-linux"
  if [ -f "$root/scripts/windows/env.sh" ]; then
    # shellcheck source=/dev/null
    source "$root/scripts/windows/env.sh"
    if [ -f "$ORVANE_WIN_SYSROOT/include/nanosvg/nanosvg.h" ]; then
      headers="$ORVANE_WIN_SYSROOT/include/nanosvg"
    fi
  fi
  if [ ! -f "$headers/nanosvg.h" ]; then
    work="$(mktemp -d)"
    (cd "$work" && apt-get source --download-only libsdl2-image=2.6.3+dfsg-1 > /dev/null)
    mkdir -p "$headers"
    tar -xzf "$work"/libsdl2-image_2.6.3+dfsg.orig.tar.gz -C "$work"
    cp "$work"/SDL2_image-2.6.3/nanosvg.h "$work"/SDL2_image-2.6.3/nanosvgrast.h "$headers/"
    rm -rf "$work"
  fi
  cmake -S "$root" -B "$root/build/svg-nanosvg" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORVANE_BUILD_BENCH=OFF -DORVANE_SVG_RENDERER=nanosvg -DNANOSVG_INCLUDE_DIR="$headers" > /dev/null
  cmake --build "$root/build/svg-nanosvg" -j "$jobs" --target decode_test_svg_corpus orvane-svg-render >&2
  (cd "$root/build/svg-nanosvg" && ./bin/decode_test_svg_corpus --gtest_output="json:$out/windows.json" > "$out/windows.log" 2>&1 || true)
  source_of_windows="Linux build with the nanosvg renderer (build/svg-nanosvg)"
fi

echo "Windows column: $source_of_windows" >&2
python3 "$root/bench/svg_coverage.py" "$corpus" "$out/linux.json" "$out/windows.json"
