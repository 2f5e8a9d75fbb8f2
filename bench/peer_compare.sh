#!/usr/bin/env bash
# Orvane against feh and nsxiv in their real windows on a private Xvfb: launch -> picture,
# next key -> next picture and peak memory with 24-megapixel JPEG, PNG, WebP and TIFF pictures,
# plus Orvane stepping through 50 JPEGs, and the CPU time of playing the sample GIF spinner.
#
#   bench/peer_compare.sh [--update-readme] [orvane-peer-compare options...]
#
# Installs feh, nsxiv and Xvfb from Debian when they are missing (the tests never do), builds
# Release into build/release, and prints a markdown table of medians and ratios. With
# --update-readme the table replaces the one between the peer-compare markers in bench/README.md.
# Options after it go to build/release/bin/orvane-peer-compare (for example --rounds 3,
# --formats jpg, --viewers Orvane,nsxiv, --long 0, --warm, --drop-caches; --help lists them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

update_readme=0
if [ "${1:-}" = "--update-readme" ]; then
  update_readme=1
  shift
fi

missing=()
command -v feh >/dev/null || missing+=(feh)
command -v nsxiv >/dev/null || missing+=(nsxiv)
command -v Xvfb >/dev/null || missing+=(xvfb)
if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
bash "$root/scripts/install-deps.sh"

cmake --preset release -S "$root" >/dev/null
cmake --build "$root/build/release" -j 4 --target orvane orvane-svg-render orvane-peer-compare

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
status=0
"$root/build/release/bin/orvane-peer-compare" --orvane "$root/build/release/bin/orvane" \
  --gif "$root/samples/03-spinner.gif" "$@" | tee "$out" || status=$?

if [ "$update_readme" = 1 ]; then
  readme="$root/bench/README.md"
  begin='<!-- peer-compare:begin -->'
  end='<!-- peer-compare:end -->'
  if grep -qF "$begin" "$readme"; then
    {
      sed "/$begin/q" "$readme"
      echo "Measured $(date -u +%Y-%m-%d) on $(nproc) cores (command: \`bench/peer_compare.sh${*:+ $*}\`):"
      echo
      cat "$out"
      sed -n "/$end/,\$p" "$readme"
    } >"$readme.new"
    mv "$readme.new" "$readme"
  else
    echo "peer_compare.sh: no peer-compare markers in $readme" >&2
  fi
fi
exit "$status"
