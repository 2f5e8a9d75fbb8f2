#!/usr/bin/env bash
# Builds the Windows installer (NSIS, made here on Linux) and the portable zip from the
# windows-release build, building that first when it is missing:
#   build/windows-release/dist/orvane-VERSION-setup.exe
#   build/windows-release/dist/orvane-VERSION-portable.zip
# Set ORVANE_WIN_BUILD to package another build folder of the Windows program.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${ORVANE_WIN_BUILD:-$root/build/windows-release}"
jobs="${ORVANE_TEST_JOBS:-4}"

need=()
command -v makensis > /dev/null || need+=(nsis)
command -v zip > /dev/null || need+=(zip)
command -v x86_64-w64-mingw32-strip > /dev/null || need+=(binutils-mingw-w64-x86-64)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi

if [ ! -f "$build/bin/orvane.exe" ] || [ ! -f "$build/bin/orvane-svg-render.exe" ]; then
  if [ -z "${ORVANE_WIN_BUILD:-}" ]; then
    "$root/scripts/windows/build-deps.sh"
    cmake --preset windows-release -S "$root"
    cmake --build "$build" -j "$jobs" --target orvane orvane-svg-render
  else
    echo "error: $build holds no orvane.exe and orvane-svg-render.exe" >&2
    exit 1
  fi
fi

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
if [ -z "$version" ]; then
  echo "error: no project version in $build/CMakeCache.txt" >&2
  exit 1
fi

stage="$build/package/Orvane-$version"
dist="$build/dist"
rm -rf "$build/package"
mkdir -p "$stage/licenses" "$dist"

# The two programs, without their symbol tables; the viewer finds its helper beside itself.
x86_64-w64-mingw32-strip -o "$stage/orvane.exe" "$build/bin/orvane.exe"
x86_64-w64-mingw32-strip -o "$stage/orvane-svg-render.exe" "$build/bin/orvane-svg-render.exe"
# The licences of what is built in: the fonts, and every source package of the sysroot that the
# two programs link (its Debian copyright file, which for librsvg also covers its vendored
# crates), plus Debian's mingw zlib and Rust's standard library for Windows.
cp "$root/assets/fonts/OFL.txt" "$stage/licenses/fonts-OFL.txt"
cp /usr/share/doc/libz-mingw-w64/copyright "$stage/licenses/zlib.txt"
cp /usr/share/doc/libstd-rust-dev-windows/copyright "$stage/licenses/rust-std.txt"
# shellcheck source=/dev/null
source "$root/scripts/windows/env.sh"
while read -r package pinned; do
  # googletest is linked by the tests only.
  case "$package" in ''|'#'*|recipe|googletest) continue ;; esac
  source_dir="$ORVANE_WIN_CACHE/src/${package}_${pinned/:/%}"
  copyright=""
  if [ -d "$source_dir" ]; then
    copyright="$(find "$source_dir" -maxdepth 3 -path '*/debian/copyright' | head -n 1)"
    # A package unpacked from its orig tarball alone (build-deps.sh) has upstream's file only.
    [ -n "$copyright" ] || copyright="$(find "$source_dir" -maxdepth 2 -type f \
      \( -name COPYING -o -name LICENSE -o -name LICENCE \) | head -n 1)"
  fi
  if [ -z "$copyright" ]; then
    # The packages carry the licence of every library built into the programs.
    echo "error: no debian/copyright of $package $pinned under $source_dir: the source packages" \
      "that scripts/windows/build-deps.sh fetched are gone; remove $ORVANE_WIN_SYSROOT and run it" \
      "again to fetch and build them" >&2
    exit 1
  fi
  cp "$copyright" "$stage/licenses/$package.txt"
done < "$root/scripts/windows/pins.txt"
cat > "$stage/README.txt" <<EOF
Orvane $version - 图片浏览器 (picture viewer) for 64-bit Windows.

orvane.exe [picture or folder]
Keys: Left/Right previous/next, F5 rescan, Ctrl+O open picture, Ctrl+Shift+O open folder,
0 fit to window, 1 actual size, +/- zoom. Drag pans, the wheel zooms about the pointer.

orvane-svg-render.exe draws SVG pictures in a process of its own; keep it beside orvane.exe.
The portable zip runs from any folder and writes nothing anywhere.
EOF
sed -i 's/$/\r/' "$stage/README.txt"

makensis -V2 -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DSTAGE=$stage" "-DICON=$root/assets/orvane.ico" \
  "-DOUTFILE=$dist/orvane-$version-setup.exe" "$root/packaging/windows/orvane.nsi"

rm -f "$dist/orvane-$version-portable.zip"
(cd "$build/package" && zip -q -r -9 -X "$dist/orvane-$version-portable.zip" "Orvane-$version")

for file in "$stage/orvane.exe" "$stage/orvane-svg-render.exe" \
            "$dist/orvane-$version-setup.exe" "$dist/orvane-$version-portable.zip"; do
  printf '%10d bytes  %s\n' "$(stat -c %s "$file")" "$file"
done
