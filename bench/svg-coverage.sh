#!/usr/bin/env bash
# SVG coverage of the Linux build and the Windows build (both librsvg 2.54; Windows under Wine,
# build/windows-ci, built first when missing) on the same corpus, side by side, as the markdown
# tables of docs/svg-windows.md:
#   bench/svg-coverage.sh > table.md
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
if [ ! -f "$windows_build/bin/decode_test_svg_corpus.exe" ]; then
  "$root/scripts/windows/build-deps.sh" >&2
  cmake --preset windows-ci -S "$root" > /dev/null
fi
cmake --build "$windows_build" -j "$jobs" --target decode_test_svg_corpus orvane-svg-render >&2
prefix="$(mktemp -d)"
trap 'WINEPREFIX="$prefix" wineserver -k 2> /dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
wineboot -i > /dev/null 2>&1
(cd "$windows_build" && wine ./bin/decode_test_svg_corpus.exe --gtest_output="json:$(winepath -w "$out/windows.json")" > "$out/windows.log" 2>&1 || true)

python3 "$root/bench/svg_coverage.py" "$corpus" "$out/linux.json" "$out/windows.json"
