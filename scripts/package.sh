#!/usr/bin/env bash
# Builds the Debian package of the viewer: a Release build, then CPack's DEB generator with the
# Depends computed by dpkg-shlibdeps. Prints the package's path, size and Depends.
#   scripts/package.sh [OUTPUT_DIR]     (default: build/package/dist; ORVANE_JOBS caps the build's jobs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/package/dist}"
jobs="${ORVANE_JOBS:-$(nproc)}"

bash "$root/scripts/install-deps.sh"

# Debian's build flags with every hardening feature (bindnow too), as a Debian package build sets
# them: _FORTIFY_SOURCE=2, the stack protector, relro and now. CMake reads no CPPFLAGS of its own.
eval "$(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S "$root" -B "$root/build/package" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF \
  "-DCMAKE_C_FLAGS=$CPPFLAGS $CFLAGS" "-DCMAKE_CXX_FLAGS=$CPPFLAGS $CXXFLAGS" \
  "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" >/dev/null
cmake --build "$root/build/package" -j "$jobs" --target orvane orvane-svg-render orvane_icons orvane_docs
mkdir -p "$out"
(cd "$root/build/package" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
deb="$(ls -t "$out"/orvane_*.deb | head -n 1)"
echo "package: $deb"
echo "size: $(stat -c %s "$deb") bytes"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
