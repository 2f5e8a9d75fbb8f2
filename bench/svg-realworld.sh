#!/usr/bin/env bash
# Real-world SVG files drawn by the Linux build and by the Windows build under Wine, side by side:
#   bench/svg-realworld.sh [PER-SET] > table.md
# The files come from Debian's icon themes and openclipart (the .deb packages, fetched with
# apt-get download into build/svg-realworld, unpacked there): from each package PER-SET (default
# 100) regular *.svg/*.svgz files, the ones whose SHA-256 of their path inside the package sorts
# first, so the sample is the same on every run and machine. Each is decoded at scale 1 by
# orvane-probe of build/release (Linux) and of build/windows-ci (Windows, under Wine, in a prefix
# of its own that gets the system's DejaVu and URW fonts, the ones Linux's fontconfig picks),
# both through their SVG helper; the two rasters are compared on white.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
per_set="${1:-100}"
jobs="${ORVANE_TEST_JOBS:-4}"
work="$root/build/svg-realworld"
packages=(adwaita-icon-theme breeze-icon-theme papirus-icon-theme elementary-icon-theme
  openclipart-svg)
mkdir -p "$work/debs"

for p in "${packages[@]}"; do
  if ! ls "$work/debs/${p}_"*.deb > /dev/null 2>&1; then
    (cd "$work/debs" && apt-get download -qq "$p" >&2)
  fi
  if [ ! -d "$work/tree/$p" ]; then
    mkdir -p "$work/tree/$p"
    dpkg-deb -x "$work/debs/${p}_"*.deb "$work/tree/$p"
  fi
done

cmake --preset release -S "$root" > /dev/null
cmake --build "$root/build/release" -j "$jobs" --target orvane-probe orvane-svg-render >&2
windows_build="$root/build/windows-ci"
if [ ! -f "$windows_build/bin/orvane-probe.exe" ]; then
  "$root/scripts/windows/build-deps.sh" >&2
  cmake --preset windows-ci -S "$root" > /dev/null
fi
cmake --build "$windows_build" -j "$jobs" --target orvane-probe orvane-svg-render >&2

prefix="$(mktemp -d)"
trap 'WINEPREFIX="$prefix" wineserver -k 2> /dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# One wineserver for the whole run, holding none of the pipes below open (one started by a wine
# inside a pipeline would keep that pipeline from ending).
wineserver -p < /dev/null > /dev/null 2>&1
wineboot -i > /dev/null 2>&1
mkdir -p "$prefix/drive_c/windows/Fonts"
find /usr/share/fonts/truetype/dejavu /usr/share/fonts/opentype/urw-base35 -type f \
  \( -name '*.ttf' -o -name '*.otf' \) -exec cp {} "$prefix/drive_c/windows/Fonts/" \; 2> /dev/null || true

out="$work/out"
rm -rf "$out"
mkdir -p "$out"
: > "$work/results.tsv"
for p in "${packages[@]}"; do
  python3 - "$work/tree/$p" "$per_set" <<'SAMPLE' |
import hashlib, os, sys
top, count = sys.argv[1], int(sys.argv[2])
names = []
for folder, _, files in os.walk(top):
    for name in files:
        path = os.path.join(folder, name)
        if name.endswith((".svg", ".svgz")) and not os.path.islink(path):
            names.append("./" + os.path.relpath(path, top))
names.sort(key=lambda n: hashlib.sha256(n.encode()).hexdigest())
print("\n".join(names[:count]))
SAMPLE
    while read -r f; do
      id="$p-$(printf '%s' "$f" | sha256sum | cut -c1-12)"
      mkdir -p "$out/$id/linux" "$out/$id/windows"
      linux="$("$root/build/release/bin/orvane-probe" decode "$work/tree/$p/$f" --dump "$out/$id/linux" 2>&1 | head -n1 | tr '\t' ' ' || true)"
      wine "$windows_build/bin/orvane-probe.exe" decode "$(winepath -w "$work/tree/$p/$f")" \
        --dump "$(winepath -w "$out/$id/windows")" > "$out/$id/windows.txt" 2>&1 < /dev/null || true
      windows="$(tr -d '\r' < "$out/$id/windows.txt" | head -n1 | tr '\t' ' ')"
      printf '%s\t%s\t%s\t%s\t%s\n' "$p" "$f" "$id" "$linux" "$windows" >> "$work/results.tsv"
    done
done
python3 "$root/bench/svg_realworld.py" "$work/results.tsv" "$out"
