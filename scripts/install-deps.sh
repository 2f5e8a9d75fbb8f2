#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Orvane needs.
# Idempotent: packages already present are skipped; apt is only touched when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config ccache
  # desktop icons rendered at build time, the Debian package and its checks
  librsvg2-bin dpkg-dev file desktop-file-utils appstream libglib2.0-bin xdg-utils lintian man-db
  # window, widgets, GPU
  libsdl2-dev libimgui-dev libfreetype-dev libgl-dev libgl1-mesa-dri libx11-dev libxrandr-dev
  # decoders
  libjpeg62-turbo-dev libspng-dev libwebp-dev libtiff-dev libgif-dev librsvg2-dev libcairo2-dev
  libutf8proc-dev libglib2.0-dev zlib1g-dev libdeflate-dev
  # colour management
  liblcms2-dev
  # tests
  libgtest-dev libgmock-dev xvfb libx11-dev libxtst-dev libxdamage-dev dbus fonts-dejavu-core x11-utils
  # full screen under a window manager (the window tests start one of their own)
  openbox
  # colour tests: lcms2's reference tools, a CMYK press profile
  liblcms2-utils libgs-common
  # Wayland window tests: weston (x11 backend, nested in Xvfb) and the title bars libdecor draws
  # for SDL's wayland driver
  weston libdecor-0-plugin-1-cairo
  # fuzzing, benchmarks
  clang-14 libclang-rt-14-dev libbenchmark-dev
  # the style gate (scripts/check-style.sh)
  clang-format-14 clang-tidy-14
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: missing packages (${missing[*]}) and no root rights" >&2; exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
