#!/usr/bin/env bash
# Installs what is missing, builds the Release viewer and runs it on PATH (samples/ without one).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake --preset release -S "$root" >/dev/null
cmake --build "$root/build/release" --target orvane orvane-svg-render
target="${1:-$root/samples}"
exec "$root/build/release/bin/orvane" "$target"
