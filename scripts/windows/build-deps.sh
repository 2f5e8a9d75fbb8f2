#!/usr/bin/env bash
# Builds the static Windows sysroot the mingw-w64 build links against: every library the Linux
# build takes from Debian, cross-built from Debian's own source packages at the versions pinned in
# scripts/windows/pins.txt. The sysroot lives under the user's cache folder
# (${XDG_CACHE_HOME:-~/.cache}/orvane/mingw64-KEY, KEY from pins.txt), so a fresh clone on the same
# machine reuses it. Idempotent: a finished library is not built again, a finished sysroot costs
# nothing. Installs the apt packages it needs itself. ORVANE_JOBS sets the parallelism (default nproc).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
# shellcheck source=scripts/windows/env.sh
source "$here/env.sh"
sysroot="$ORVANE_WIN_SYSROOT"
jobs="${ORVANE_JOBS:-$(nproc)}"
triple=x86_64-w64-mingw32
toolchain="$root/cmake/toolchain-mingw64.cmake"

say() { echo "build-deps: $*" >&2; }
die() { say "$*"; exit 1; }

if [ -f "$sysroot/.complete" ] && [ -f "$sysroot/.stamps/tificc" ] && [ -f "$sysroot/.stamps/librsvg" ] && [ "${1:-}" != "--force" ]; then
  say "sysroot ready: $sysroot"
  exit 0
fi

# ---- apt packages ---------------------------------------------------------------------------------
PACKAGES=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev
  nasm nsis wine64 wine dpkg-dev cmake ninja-build pkg-config xz-utils meson gperf python3 rustc cargo
  libstd-rust-dev-windows)
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else die "needs root rights for: $*"; fi
}
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# ---- deb-src entry for the archive and suites this machine already uses ---------------------------
# Every deb822 stanza of type deb in /etc/apt/sources.list.d/*.sources and every "deb" line of the
# .list files gets its deb-src twin, so source versions match the binary archive exactly.
srcfile=/etc/apt/sources.list.d/orvane-deb-src.sources
listfile=/etc/apt/sources.list.d/orvane-deb-src.list
want_sources="$(
  shopt -s nullglob
  for f in /etc/apt/sources.list.d/*.sources; do
    [ "$f" = "$srcfile" ] && continue
    awk 'BEGIN { RS = ""; FS = "\n" }
      { out = ""; isdeb = 0
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^Types:/) { if ($i ~ /(^|[ \t])deb([ \t]|$)/) isdeb = 1; out = out "Types: deb-src\n" }
          else if ($i !~ /^[ \t]*#/) out = out $i "\n"
        }
        if (isdeb) printf "%s\n", out }' "$f"
  done
)"
want_list="$(
  shopt -s nullglob
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && [ "$f" != "$listfile" ] && sed -n -E 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
    :
  done
)"
[ -n "$want_sources$want_list" ] || die "found no deb entries under /etc/apt to derive a deb-src entry from"
write_if_changed() { # FILE CONTENT
  if [ -z "$2" ]; then
    if [ -f "$1" ]; then as_root rm -f "$1"; changed=1; fi
  elif [ ! -f "$1" ] || [ "$(cat "$1")" != "$2" ]; then
    say "writing $1"
    printf '%s\n' "$2" | as_root tee "$1" >/dev/null
    changed=1
  fi
}
changed=0
write_if_changed "$srcfile" "$want_sources"
write_if_changed "$listfile" "$want_list"
if [ "$changed" -eq 1 ] || ! apt-cache showsrc libsdl2 2>/dev/null | grep -q '^Version:'; then
  as_root apt-get update -qq
fi

# ---- one build at a time per cache folder ---------------------------------------------------------
mkdir -p "$ORVANE_WIN_CACHE/src" "$sysroot/.stamps"
exec 9>"$ORVANE_WIN_CACHE/.build-deps.lock"
flock 9

# unpack_orig_only DIR: some mirrors serve a package's .dsc and orig tarball but not its
# 1.0-format .diff.gz (pixman). The diff holds only Debian's packaging then, so the orig tarball,
# checked against the SHA-256 the signed-by-the-archive .dsc names, is the whole upstream source.
unpack_orig_only() {
  local dir="$1" dsc orig sum
  dsc="$(find "$dir" -maxdepth 1 -name '*.dsc' | head -n1)"
  orig="$(find "$dir" -maxdepth 1 -name '*.orig.tar.*' | head -n1)"
  [ -n "$dsc" ] && [ -n "$orig" ] || return 1
  grep -q '^Format: 1\.0' "$dsc" || return 1
  sum="$(awk -v f="$(basename "$orig")" '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
    on && $3 == f { print $1 }' "$dsc")"
  [ -n "$sum" ] && [ "$(sha256sum "$orig" | cut -d' ' -f1)" = "$sum" ] || return 1
  tar -xf "$orig" -C "$dir" || return 1
  say "$(basename "$dsc"): the archive has no .diff.gz; unpacked the checked orig tarball alone"
}

# fetch NAME VERSION: unpacks the Debian source package (with Debian's patches) once into the
# cache and prints the folder.
fetch() {
  local name="$1" version="$2" dir="$ORVANE_WIN_CACHE/src/$1_${2//:/%}"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir"; mkdir -p "$dir"
    local sandbox=()
    [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
    if ! (cd "$dir" && apt-get source -qq "${sandbox[@]}" "$name=$version" >"$dir/fetch.log" 2>&1) \
      && ! unpack_orig_only "$dir"; then
      sed 's/^/  /' "$dir/fetch.log" >&2
      die "cannot fetch the Debian source package $name=$version (needs the deb-src entry in $srcfile and the archive reachable; the version is pinned in scripts/windows/pins.txt)"
    fi
    touch "$dir/.unpacked"
  fi
  local tree
  tree="$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  [ -n "$tree" ] || die "source package $name=$version unpacked to nothing in $dir"
  echo "$tree"
}

pin() { awk -v n="$1" '$1 == n { print $2 }' "$here/pins.txt"; }

work="$ORVANE_WIN_CACHE/build-$ORVANE_WIN_KEY"
# run LOG CMD...: runs quietly, shows the log's end when it fails.
run() {
  local log="$1"; shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "failed: $* (full log: $log)"
  fi
}

cmake_dep() { # cmake_dep NAME SOURCE-DIR [CMAKE ARGS...]; $after_configure, if set, runs in between
  local name="$1" src="$2"; shift 2
  local b="$work/$name"
  rm -rf "$b"; mkdir -p "$b"
  run "$b/log" cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DORVANE_WIN_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sysroot" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF \
    -DZLIB_LIBRARY="/usr/$triple/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$triple/include" "$@"
  if [ -n "${after_configure:-}" ]; then "$after_configure" "$b"; fi
  run "$b/log" cmake --build "$b" -j "$jobs"
  run "$b/log" cmake --install "$b"
}

# cc_lib NAME LANG-COMPILER "FLAGS" FILES...: compiles sources without a build system into lib/libNAME.a.
cc_lib() {
  local name="$1" cc="$2" flags="$3"; shift 3
  local b="$work/$name"
  rm -rf "$b"; mkdir -p "$b/obj"
  local f objs=()
  for f in "$@"; do objs+=("$b/obj/$(echo "$f" | tr '/' '_').o"); done
  # shellcheck disable=SC2086
  printf '%s\n' "$@" | run "$b/log" xargs -P "$jobs" -I{} sh -c \
    'o="$0/obj/$(echo "$1" | tr / _).o"; exec '"$cc"' -O2 -DNDEBUG '"$flags"' -c "$1" -o "$o"' "$b" {}
  rm -f "$sysroot/lib/lib$name.a"
  run "$b/log" "$triple-ar" rcs "$sysroot/lib/lib$name.a" "${objs[@]}"
}

pc_file() { # pc_file NAME VERSION "LIBS" ["CFLAGS"] ["REQUIRES"]
  mkdir -p "$sysroot/lib/pkgconfig"
  cat >"$sysroot/lib/pkgconfig/$1.pc" <<EOF
prefix=$sysroot
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 (static, cross-built by scripts/windows/build-deps.sh)
Version: $2
Requires: ${5:-}
Libs: -L\${libdir} $3
Cflags: -I\${includedir} ${4:-}
EOF
}

# A static archive needs its private dependencies on every link line; CMake's pkg_check_modules
# does not ask pkg-config for them (--static), so they become public here.
promote_private() {
  local pc="$sysroot/lib/pkgconfig/$1.pc"
  [ -f "$pc" ] || die "expected $pc after building $1"
  awk '/^Libs\.private:/ { sub(/^Libs\.private:/, ""); lp = lp " " $0; next }
       /^Requires\.private:/ { sub(/^Requires\.private:/, ""); rp = rp " " $0; next }
       { lines[n++] = $0 }
       END { for (i = 0; i < n; i++) {
               l = lines[i]
               if (l ~ /^Libs:/) l = l lp
               if (l ~ /^Requires:/) { l = l (rp != "" ? (l ~ /: *$/ ? "" : ",") rp : ""); hadreq = 1 }
               print l }
             if (!hadreq && rp != "") print "Requires:" rp }' "$pc" >"$pc.new"
  mv "$pc.new" "$pc"
}

build() { # build NAME: runs build_NAME once per sysroot
  local name="$1" version
  version="$(pin "$name")"
  [ -n "$version" ] || die "no pin for $name in pins.txt"
  if [ -f "$sysroot/.stamps/$name" ]; then return; fi
  local t0=$SECONDS src
  src="$(fetch "$name" "$version")"
  "build_${name//[-.]/_}" "$src"
  rm -rf "${work:?}/$name"
  touch "$sysroot/.stamps/$name"
  say "$name $version: $((SECONDS - t0)) s"
}

# ---- recipes -------------------------------------------------------------------------------------
build_zlib_pc() {
  # Debian's libz-mingw-w64-dev has the static archive in the compiler's own tree; a .pc file
  # pointing there lets freetype, libpng-free spng and libtiff find it like every other library.
  # The archive is linked into the sysroot's own lib folder: found through the compiler's tree,
  # CMake would resolve -lz to the import library libz.dll.a beside it.
  local zdir=/usr/$triple
  [ -f "$zdir/lib/libz.a" ] || die "libz-mingw-w64-dev is not installed ($zdir/lib/libz.a missing)"
  mkdir -p "$sysroot/lib/pkgconfig"
  ln -sf "$zdir/lib/libz.a" "$sysroot/lib/libz.a"
  pc_file zlib 1.2.13 "-lz"
}

build_libsdl2() {
  # Video and events only: the viewer has no sound, joysticks, haptics or sensors, and draws with
  # OpenGL itself (no SDL renderer), which halves the build.
  cmake_dep libsdl2 "$1" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_UNINSTALL=ON \
    -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_HIDAPI=OFF \
    -DSDL_POWER=OFF -DSDL_RENDER=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF
  promote_private sdl2
  # The program has its own entry point (SDL_MAIN_HANDLED; the arguments come from the UTF-16
  # command line) and picks its subsystem itself: no SDL2main, no -mwindows, no main macro.
  local pc="$sysroot/lib/pkgconfig/sdl2.pc"
  sed -i -E -e '/^Libs:/ { s/[[:space:]]-lmingw32//g; s/[[:space:]]-lSDL2main//g; s/[[:space:]]-mwindows//g; }' \
    -e '/^Cflags:/ s/[[:space:]]-Dmain=SDL_main//g' "$pc"
  if grep -Eq -- '-lSDL2main|-Dmain=SDL_main|-mwindows' "$pc"; then die "could not rewrite $pc"; fi
}

build_freetype() {
  cmake_dep freetype "$1" -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
    -DFT_DISABLE_BROTLI=ON -DFT_REQUIRE_ZLIB=ON
  promote_private freetype2
}

build_imgui() {
  local s="$1"
  # The files Debian's libimgui-dev is built from: the core, the SDL2 and OpenGL 3 backends, the
  # FreeType font builder and the std::string helpers.
  local files=(imgui.cpp imgui_demo.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp
    backends/imgui_impl_sdl.cpp backends/imgui_impl_opengl3.cpp misc/freetype/imgui_freetype.cpp
    misc/cpp/imgui_stdlib.cpp)
  local f
  for f in "${files[@]}"; do [ -f "$s/$f" ] || die "imgui source has no $f"; done
  (cd "$s" && cc_lib imgui "$triple-g++-posix" \
    "-std=c++17 -I$s -I$sysroot/include/SDL2 -I$sysroot/include/freetype2 -DSDL_MAIN_HANDLED" "${files[@]}")
  mkdir -p "$sysroot/include/imgui/backends"
  cp "$s"/*.h "$s/misc/cpp/imgui_stdlib.h" "$s/misc/freetype/imgui_freetype.h" "$sysroot/include/imgui/"
  cp "$s"/backends/imgui_impl_sdl.h "$s"/backends/imgui_impl_opengl3*.h "$sysroot/include/imgui/backends/"
  pc_file imgui 1.86 "-limgui" "-I\${includedir}/imgui" "sdl2, freetype2"
}

build_libjpeg_turbo() {
  command -v nasm >/dev/null || die "nasm is needed for libjpeg-turbo's SIMD code"
  cmake_dep libjpeg-turbo "$1" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm -DCMAKE_INSTALL_LIBDIR="$sysroot/lib" \
    -DCMAKE_INSTALL_INCLUDEDIR="$sysroot/include"
}

build_libspng() {
  # Its CMake project refuses a static-only build; it is one source file.
  (cd "$1" && cc_lib spng "$triple-gcc-posix" "-std=c99 -DSPNG_STATIC -I/usr/$triple/include" spng/spng.c)
  cp "$1/spng/spng.h" "$sysroot/include/"
  pc_file spng 0.7.3 "-lspng" "-DSPNG_STATIC" "zlib"
}

build_libdeflate() {
  # Its Makefile's decompression-only set with the zlib wrapper, plus the CRC-32 (the PNG reader
  # checks chunks with it); no programs, no compressor.
  (cd "$1" && cc_lib deflate "$triple-gcc-posix" "-std=c99 -I. -fvisibility=hidden -D_ANSI_SOURCE" \
    lib/deflate_decompress.c lib/utils.c lib/x86/cpu_features.c lib/adler32.c lib/zlib_decompress.c \
    lib/crc32.c)
  cp "$1/libdeflate.h" "$sysroot/include/"
  pc_file libdeflate 1.14 "-ldeflate"
}

build_libwebp() {
  cmake_dep libwebp "$1" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF \
    -DWEBP_BUILD_LIBWEBPMUX=ON -DWEBP_USE_THREAD=ON
  local pc
  for pc in libwebp libwebpdemux libwebpmux; do promote_private "$pc"; done
}

build_zstd() {
  cmake_dep zstd "$1/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_BUILD_CONTRIB=OFF -DZSTD_LEGACY_SUPPORT=OFF
  promote_private libzstd
}

build_xz_utils() {
  # liblzma alone: no xz and xzdec programs (they need getopt_long), no tests.
  cmake_dep xz-utils "$1" -DHAVE_GETOPT_LONG=OFF -DBUILD_TESTING=OFF
  [ -f "$sysroot/lib/pkgconfig/liblzma.pc" ] || pc_file liblzma 5.4.1 "-llzma" "-DLZMA_API_STATIC"
}

build_tiff() {
  cmake_dep tiff "$1" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dtiff-opengl=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Dzstd=ON -Dlzma=ON -Dwebp=OFF -Djbig=OFF \
    -Dlerc=OFF -Dlibdeflate=OFF -Djpeg12=OFF
  local b="$work/tiff" codec
  for codec in ZIP_SUPPORT JPEG_SUPPORT ZSTD_SUPPORT LZMA_SUPPORT; do
    cat "$b/libtiff/tif_config.h" "$b/libtiff/tiffconf.h" | grep -q "#define $codec 1" \
      || die "libtiff was configured without $codec"
  done
  promote_private libtiff-4
}

build_giflib() {
  local s="$1" files=() f
  for f in dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c openbsd-reallocarray.c quantize.c; do
    [ -f "$s/$f" ] && files+=("$f")
  done
  (cd "$s" && cc_lib gif "$triple-gcc-posix" "-std=gnu99 -I$s" "${files[@]}")
  cp "$s/gif_lib.h" "$sysroot/include/"
}

build_utf8proc() {
  (cd "$1" && cc_lib utf8proc "$triple-gcc-posix" "-std=c99 -DUTF8PROC_STATIC" utf8proc.c)
  cp "$1/utf8proc.h" "$sysroot/include/"
  pc_file libutf8proc 2.8.0 "-lutf8proc" "-DUTF8PROC_STATIC"
}

build_googletest() {
  cmake_dep googletest "$1" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

build_lcms2() {
  local s="$1" files
  # shellcheck disable=SC2207
  files=($(cd "$s" && ls src/*.c))
  (cd "$s" && cc_lib lcms2 "$triple-gcc-posix" "-std=c99 -I$s/include" "${files[@]}")
  cp "$s/include/lcms2.h" "$s/include/lcms2_plugin.h" "$sysroot/include/"
  pc_file lcms2 2.14 "-llcms2"
}

# lcms2's tificc as a Windows program (bin/tificc.exe): the colour tests under Wine take their
# TIFF references from it, as the Linux tests do from Debian's /usr/bin/tificc. Built from the same
# lcms2 source after lcms2 and libtiff, stamped of its own so an existing sysroot gains it.
build_tificc() {
  [ -f "$sysroot/.stamps/tificc" ] && return
  local t0=$SECONDS s libs
  s="$(fetch lcms2 "$(pin lcms2)")"
  libs="$(PKG_CONFIG_LIBDIR="$sysroot/lib/pkgconfig" PKG_CONFIG_PATH= pkg-config --static --libs libtiff-4 lcms2)" \
    || die "pkg-config found no libtiff-4 or lcms2 in $sysroot"
  mkdir -p "$sysroot/bin" "$work/tificc"
  # shellcheck disable=SC2086
  run "$work/tificc/log" "$triple-gcc-posix" -O2 -std=gnu99 -I"$s/include" -I"$s/utils/common" \
    -I"$sysroot/include" "$s/utils/tificc/tificc.c" "$s/utils/common/xgetopt.c" \
    "$s/utils/common/vprf.c" -o "$sysroot/bin/tificc.exe" -static $libs -lm
  touch "$sysroot/.stamps/tificc"
  say "tificc (lcms2 $(pin lcms2)): $((SECONDS - t0)) s"
}

# ---- the SVG helper's chain: librsvg over GLib, cairo and Pango with fontconfig ----------------
# Static, as everything else; Pango draws through its fontconfig/FreeType backend as on Linux.
pkgconfig_env=(PKG_CONFIG_LIBDIR="$sysroot/lib/pkgconfig" PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=)

# The Meson cross file every Meson-built library of the chain shares.
meson_cross() {
  local f="$work/meson-cross.ini"
  if [ ! -f "$f" ]; then
    cat >"$f" <<EOF
[binaries]
c = '$triple-gcc-posix'
cpp = '$triple-g++-posix'
ar = '$triple-ar'
strip = '$triple-strip'
windres = '$triple-windres'
pkgconfig = 'pkg-config'

[properties]
pkg_config_libdir = ['$sysroot/lib/pkgconfig']

[built-in options]
c_args = ['-I$sysroot/include']
cpp_args = ['-I$sysroot/include']
c_link_args = ['-L$sysroot/lib']
cpp_link_args = ['-L$sysroot/lib']

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  fi
  echo "$f"
}

meson_dep() { # meson_dep NAME SOURCE-DIR [MESON ARGS...]
  local name="$1" src="$2" cross; shift 2
  local b="$work/$name"
  cross="$(meson_cross)"
  rm -rf "$b"; mkdir -p "$b"
  run "$b/log" env "${pkgconfig_env[@]}" meson setup "$b/build" "$src" --cross-file "$cross" \
    --prefix="$sysroot" --libdir=lib --buildtype=release -Db_ndebug=true -Ddefault_library=static \
    -Dprefer_static=true --wrap-mode=nofallback "$@"
  run "$b/log" ninja -C "$b/build" -j "$jobs"
  run "$b/log" meson install -C "$b/build" --no-rebuild
  # Meson writes the system libraries it found as paths into mingw-w64's tree; as -l names they
  # stay in order on a CMake link line (a path is taken for a linker flag and put first).
  sed -i -E 's#/usr/[^ ]*/lib([A-Za-z0-9_]+)\.a( |$)#-l\1\2#g' "$sysroot"/lib/pkgconfig/*.pc
}

# Debian's patches may touch configure.ac or Makefile.am; the shipped generated files are then
# older than their inputs and make would run the autotools again. Give them one ordered stamp.
settle_autotools() {
  local src="$1" t f
  t=$(date +%s)
  for f in aclocal.m4 configure config.h.in Makefile.in; do
    find "$src" -name "$f" -not -path '*/.pc/*' -exec touch -d "@$t" {} +
    t=$((t + 1))
  done
}

autotools_dep() { # autotools_dep NAME SOURCE-DIR [CONFIGURE ARGS...]: configures in $work/NAME
  local name="$1" src="$2"; shift 2
  local b="$work/$name"
  rm -rf "$b"; mkdir -p "$b"
  settle_autotools "$src"
  (cd "$b" && run "$b/log" env "${pkgconfig_env[@]}" "$src/configure" --host="$triple" \
    --prefix="$sysroot" --libdir="$sysroot/lib" --enable-static --disable-shared \
    CC="$triple-gcc-posix" CXX="$triple-g++-posix" PKG_CONFIG="pkg-config --static" \
    CPPFLAGS="-I$sysroot/include" LDFLAGS="-L$sysroot/lib" CFLAGS="-O2" "$@")
}

# cflags_add PC FLAG: a static Windows library whose headers mark their API dllimport unless a
# macro says otherwise; the macro goes into its .pc file for everyone who builds against it.
cflags_add() {
  local pc="$sysroot/lib/pkgconfig/$1.pc"
  [ -f "$pc" ] || die "expected $pc"
  grep -q -- "$2" "$pc" || sed -i -E "s|^Cflags:(.*)$|Cflags:\1 $2|" "$pc"
}

build_libffi() {
  autotools_dep libffi "$1" --disable-docs --disable-multi-os-directory
  run "$work/libffi/log" make -C "$work/libffi" -j "$jobs"
  run "$work/libffi/log" make -C "$work/libffi" install
  # Its .pc file names no library folder (toolexeclibdir is empty without multi-OS folders).
  sed -i -E 's|^Libs: *-lffi|Libs: -L${libdir} -lffi|' "$sysroot/lib/pkgconfig/libffi.pc"
  cflags_add libffi -DFFI_STATIC_BUILD
}

build_intl() {
  # GLib needs the message-catalogue calls; the helper translates no library message
  # (scripts/windows/libintl.c answers with the untranslated text).
  cc_lib intl "$triple-gcc-posix" "-std=c99 -I$here" "$here/libintl.c"
  cp "$here/libintl.h" "$sysroot/include/"
}

build_pcre2() {
  cmake_dep pcre2 "$1" -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF
  cflags_add libpcre2-8 -DPCRE2_STATIC
}

build_glib2_0() {
  # The message-catalogue calls are found "in the C library" when every link has libintl.a; the
  # .pc file then names it for everyone after (gdk-pixbuf and Pango call them too).
  meson_dep glib2.0 "$1" -Dc_link_args="-L$sysroot/lib -lintl" -Dcpp_link_args="-L$sysroot/lib -lintl" \
    -Dtests=false -Dinstalled_tests=false -Dnls=disabled -Dman=false \
    -Dgtk_doc=false -Dlibmount=disabled -Dselinux=disabled -Dxattr=false -Dlibelf=disabled \
    -Dsysprof=disabled -Ddtrace=false -Dsystemtap=false
  sed -i -E '/^Libs:/ s/$/ -lintl/' "$sysroot/lib/pkgconfig/glib-2.0.pc"
}

build_pixman() {
  meson_dep pixman "$1" -Dtests=disabled -Dgtk=disabled -Dlibpng=disabled -Dopenmp=disabled
}

build_libpng1_6() {
  cmake_dep libpng1.6 "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON
}

build_fribidi() {
  meson_dep fribidi "$1" -Ddocs=false
  cflags_add fribidi -DFRIBIDI_LIB_STATIC
}

build_libxml2() {
  # librsvg hands libxml2 the bytes itself (SVGZ is inflated before). No iconv on Windows: UTF-8,
  # UTF-16 and ISO-8859-1 documents are read through libxml2's built-in encodings.
  cmake_dep libxml2 "$1" -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF \
    -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF \
    -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_MODULES=OFF -DLIBXML2_WITH_THREADS=ON
  promote_private libxml-2.0
  cflags_add libxml-2.0 -DLIBXML_STATIC
}

build_harfbuzz() {
  meson_dep harfbuzz "$1" -Dglib=enabled -Dgobject=disabled -Dcairo=disabled -Dicu=disabled \
    -Dfreetype=enabled -Dtests=disabled -Dintrospection=disabled -Ddocs=disabled -Dchafa=disabled
}

expat_dtd_value() {
  # Debian's security fixes test "#if XML_DTD == 1"; the CMake build defines the macro empty.
  sed -i -E 's/^#define XML_DTD *$/#define XML_DTD 1/' "$1/expat_config.h"
  grep -q '^#define XML_DTD 1$' "$1/expat_config.h" || die "expat_config.h: no XML_DTD to set"
}

build_expat() {
  after_configure=expat_dtd_value cmake_dep expat "$1/expat" -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_DOCS=OFF -DEXPAT_SHARED_LIBS=OFF -DEXPAT_DTD=ON -DEXPAT_NS=ON
  cflags_add expat -DXML_STATIC
}

build_fontconfig() {
  meson_dep fontconfig "$1" -Ddoc=disabled -Dnls=disabled -Dtests=disabled -Dtools=disabled \
    -Dcache-build=disabled
}

build_cairo() {
  autotools_dep cairo "$1" --enable-win32 --enable-win32-font --enable-ft --enable-fc \
    --enable-png --enable-pdf --enable-ps --enable-svg --disable-xlib --disable-xcb --disable-quartz \
    --disable-gl --disable-egl --disable-glesv2 --disable-script --disable-trace \
    --disable-interpreter --disable-gtk-doc --disable-full-testing --disable-symbol-lookup \
    --disable-valgrind
  # The library and its GObject types (cairo-rs links them), no tools or tests.
  local d
  for d in src util/cairo-gobject; do
    run "$work/cairo/log" make -C "$work/cairo/$d" -j "$jobs"
    run "$work/cairo/log" make -C "$work/cairo/$d" install
  done
  local pc
  for pc in "$sysroot"/lib/pkgconfig/cairo*.pc; do
    promote_private "$(basename "$pc" .pc)"
  done
  cflags_add cairo -DCAIRO_WIN32_STATIC_BUILD
  # cairo's configure builds with _FORTIFY_SOURCE; mingw's checked string calls live in libssp.
  sed -i -E '/^Libs:/ s/$/ -lssp/' "$sysroot/lib/pkgconfig/cairo.pc"
}

build_gdk_pixbuf() {
  # PNG and JPEG, the formats SVG documents embed with <image>, built into the library; SVG
  # itself through librsvg's loader, registered as a built-in one (gdk-pixbuf-svg-builtin.patch).
  meson_dep gdk-pixbuf "$1" -Dpng=enabled -Djpeg=enabled -Dtiff=disabled -Dbuiltin_loaders=png,jpeg \
    -Dgtk_doc=false -Ddocs=false -Dintrospection=disabled -Dman=false -Drelocatable=false \
    -Dnative_windows_loaders=false -Dtests=false -Dinstalled_tests=false -Dgio_sniffing=false
  # gdk-pixbuf's own tools are linked by now; only the library's loader table learns of SVG, by
  # compiling the patched gdk-pixbuf-io.c as Meson compiled the original and swapping the object.
  local b="$work/gdk-pixbuf" patched="$work/gdk-pixbuf/patched"
  mkdir -p "$patched/gdk-pixbuf"
  cp "$1/gdk-pixbuf/gdk-pixbuf-io.c" "$patched/gdk-pixbuf/"
  run "$b/log" patch -d "$patched" -p1 -i "$here/gdk-pixbuf-svg-builtin.patch"
  local object
  object="$(python3 - "$b/build/compile_commands.json" "$patched/gdk-pixbuf/gdk-pixbuf-io.c" <<'PYEOF'
import json, shlex, subprocess, sys
entries = [e for e in json.load(open(sys.argv[1])) if e["file"].endswith("/gdk-pixbuf-io.c")]
if len(entries) != 1:
    sys.exit("compile_commands.json: %d entries for gdk-pixbuf-io.c" % len(entries))
entry = entries[0]
args = shlex.split(entry["command"])
args = [sys.argv[2] if a == entry["file"] else a for a in args] + ["-DINCLUDE_svg"]
subprocess.run(args, cwd=entry["directory"], check=True, stdout=sys.stderr)
print(entry["directory"] + "/" + args[args.index("-o") + 1])
PYEOF
)" || die "could not compile the patched gdk-pixbuf-io.c (see $b/log)"
  run "$b/log" "$triple-ar" r "$sysroot/lib/libgdk_pixbuf-2.0.a" "$object"
}

build_pango1_0() {
  meson_dep pango1.0 "$1" -Dgtk_doc=false -Dintrospection=disabled -Dinstall-tests=false \
    -Dfontconfig=enabled -Dfreetype=enabled -Dcairo=enabled -Dlibthai=disabled -Dxft=disabled \
    -Dsysprof=disabled
}

build_librsvg() {
  # The C library alone, built by cargo with Debian's own Rust 1.63 and its Windows standard
  # library (libstd-rust-dev-windows): the autotools wrapper would only run the same cargo command
  # and cannot hand the Rust archive to libtool as a static library.
  local s="$1" b="$work/librsvg" rust_target=x86_64-pc-windows-gnu
  [ -d /usr/lib/rustlib/$rust_target ] || die "libstd-rust-dev-windows is not installed"
  rm -rf "$b"; mkdir -p "$b"
  cp -a "$s" "$b/src"
  local v="$b/src/vendor" c
  # Debian's +dfsg tarball strips crates Windows needs or cargo resolves: windows-sys 0.36 gets
  # our stand-in (scripts/windows/librsvg-windows-sys.rs), the WebAssembly-only js-sys and web-sys
  # an empty library; the import libraries of the winapi and windows_* crates are gone, so
  # mingw-w64's own are linked (WINAPI_NO_BUNDLED_LIBRARIES below).
  rm -rf "$v/windows-sys/src"; mkdir -p "$v/windows-sys/src"
  cp "$here/librsvg-windows-sys.rs" "$v/windows-sys/src/lib.rs"
  for c in js-sys web-sys; do
    mkdir -p "$v/$c/src"; [ -f "$v/$c/src/lib.rs" ] || : >"$v/$c/src/lib.rs"
  done
  # cargo checks every vendored file its crate's checksum list names: the replaced crates list
  # none, the others only what the tarball still has.
  run "$b/log" python3 - "$v" windows-sys js-sys web-sys <<'PYEOF'
import json, os, sys
vendor, replaced = sys.argv[1], set(sys.argv[2:])
for crate in os.listdir(vendor):
    path = os.path.join(vendor, crate, ".cargo-checksum.json")
    if not os.path.isfile(path):
        continue
    with open(path) as f:
        sums = json.load(f)
    files = {} if crate in replaced else {
        k: h for k, h in sums["files"].items() if os.path.isfile(os.path.join(vendor, crate, k))}
    if files != sums["files"]:
        sums["files"] = files
        with open(path, "w") as f:
            json.dump(sums, f)
PYEOF
  mkdir -p "$b/src/.cargo"
  cp "$b/src/cargo-vendor-config" "$b/src/.cargo/config.toml"
  # Debian's rustc, not a rustup toolchain on PATH; build scripts run on this machine. Debian's
  # thin-LTO setting leaves __imp_ references a static link cannot satisfy: no LTO.
  (cd "$b/src" && run "$b/log" env PATH=/usr/local/bin:/usr/bin:/bin RUSTC=/usr/bin/rustc \
    CARGO_HOME="$b/cargo-home" CARGO_TARGET_DIR="$b/target" "${pkgconfig_env[@]}" \
    PKG_CONFIG_ALLOW_CROSS=1 WINAPI_NO_BUNDLED_LIBRARIES=1 CARGO_PROFILE_RELEASE_LTO=false \
    CARGO_TARGET_X86_64_PC_WINDOWS_GNU_LINKER="$triple-gcc-posix" \
    RUSTFLAGS="--print=native-static-libs" \
    /usr/bin/cargo build --offline --locked --release --lib --target "$rust_target" -j "$jobs")
  local a="$b/target/$rust_target/release/liblibrsvg.a" native
  [ -f "$a" ] || die "cargo built no $a"
  # The system libraries Rust's standard library and the crates name, as rustc reports them.
  native="$(sed -n 's/.*native-static-libs: //p' "$b/log" | tail -n1)"
  [ -n "$native" ] || die "rustc reported no native-static-libs (see $b/log)"
  cp "$a" "$sysroot/lib/librsvg-2.a"
  # shellcheck disable=SC2046
  run "$b/log" "$triple-gcc-posix" -O2 -c "$here/librsvg-imp-aliases.c" -o "$b/imp-aliases.o" \
    $(env "${pkgconfig_env[@]}" pkg-config --cflags gobject-2.0)
  # librsvg's gdk-pixbuf loader, for SVG documents embedded in SVG, under the names gdk-pixbuf
  # gives its built-in loaders (see build_gdk_pixbuf); its config.h holds nothing it uses.
  mkdir -p "$b/loader-include"
  : >"$b/loader-include/config.h"
  # shellcheck disable=SC2046
  run "$b/log" "$triple-gcc-posix" -O2 -c "$b/src/gdk-pixbuf-loader/io-svg.c" -o "$b/io-svg.o" \
    -DGDK_PIXBUF_ENABLE_BACKEND -Dfill_vtable=_gdk_pixbuf__svg_fill_vtable \
    -Dfill_info=_gdk_pixbuf__svg_fill_info -I"$b/loader-include" -I"$b/src/include" \
    $(env "${pkgconfig_env[@]}" pkg-config --cflags gdk-pixbuf-2.0 gio-2.0 cairo)
  # gdk-pixbuf's loader table, which comes after librsvg on a link line, names the loader: the
  # SVG helper names it too (src/svg_render/fonts_windows.cpp), so it is linked.
  run "$b/log" "$triple-ar" rs "$sysroot/lib/librsvg-2.a" "$b/imp-aliases.o" "$b/io-svg.o"
  mkdir -p "$sysroot/include/librsvg-2.0/librsvg"
  cp "$b/src"/include/librsvg/*.h "$sysroot/include/librsvg-2.0/librsvg/"
  rm -f "$sysroot/include/librsvg-2.0/librsvg/rsvg-version.h.in"
  pc_file librsvg-2.0 "$(pin librsvg | sed 's/+.*//')" "-lrsvg-2 $native" "-I\${includedir}/librsvg-2.0" \
    "gio-2.0 glib-2.0 gdk-pixbuf-2.0 cairo cairo-png cairo-pdf cairo-ps cairo-svg pangocairo pangoft2 fontconfig harfbuzz freetype2 libxml-2.0"
}

t_all=$SECONDS
mkdir -p "$work" "$sysroot/include" "$sysroot/lib"
build_zlib_pc
for name in libsdl2 freetype imgui libjpeg-turbo libspng libdeflate libwebp zstd xz-utils tiff giflib utf8proc \
  googletest lcms2; do
  build "$name"
done
build_tificc
for name in libffi pcre2 glib2.0 pixman libpng1.6 fribidi libxml2 harfbuzz expat fontconfig cairo \
  gdk-pixbuf pango1.0 librsvg; do
  [ "$name" = glib2.0 ] && [ ! -f "$sysroot/lib/libintl.a" ] && build_intl
  build "$name"
done
rm -rf "$work"
touch "$sysroot/.complete"
say "sysroot ready: $sysroot ($((SECONDS - t_all)) s)"
