#!/usr/bin/env bash
# The style gate: clang-format (.clang-format) over every tracked C++ file, then clang-tidy
# (.clang-tidy) over the sources of src/ and tools/ as the Linux build compiles them, from its
# compile_commands.json. Prints each file that is not formatted and each finding, and exits 1 if
# there is any. Usage: scripts/check-style.sh [BUILD_DIR] (default build/ci; it must be
# configured and built, for the generated headers). ORVANE_TEST_JOBS sets how many files are
# checked at once (default: one a core). ORVANE_STYLE_ONLY=format or =tidy runs one half.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/ci}"
jobs="${ORVANE_TEST_JOBS:-$(nproc)}"
only="${ORVANE_STYLE_ONLY:-}"

pick() { # NAME...: the first of the given programs that is installed
  local name
  for name in "$@"; do command -v "$name" >/dev/null 2>&1 && { echo "$name"; return; }; done
  echo "check-style: none of $* is installed (scripts/install-deps.sh installs them)" >&2
  exit 1
}
format="$(pick clang-format-14 clang-format)"
tidy="$(pick clang-tidy-14 clang-tidy)"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
started=$SECONDS
status=0

# The tracked C++ files, from git when this is a checkout, else every one under the source folders.
cpp_files() {
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.c'
  else
    (cd "$root" && find src tests tools bench fuzz -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' \) -print0)
  fi
}

if [ "$only" != tidy ]; then
  # --dry-run --Werror: a file that formatting would change is an error, with the lines it would.
  (cd "$root" && cpp_files | xargs -0 -r -n 16 -P "$jobs" "$format" --dry-run --Werror) \
    >"$out/format.log" 2>&1 || status=1
  if [ "$status" -ne 0 ]; then
    # The first of the lines it would change; the list of files after them.
    head -n 200 "$out/format.log"
    grep -oE '^[^:]+\.(cpp|hpp|h|c):' "$out/format.log" | sort -u | sed 's/:$//' | sed 's/^/check-style: not formatted: /'
    echo "check-style: run $format -i on the files above" >&2
  fi
  printf 'check-style: clang-format over %d files took %ds\n' "$(cpp_files | tr -cd '\0' | wc -c)" \
    $((SECONDS - started)) >&2
fi

if [ "$only" != format ]; then
  db="$build/compile_commands.json"
  [ -f "$db" ] || { echo "check-style: no $db; configure and build $build first" >&2; exit 1; }
  build="$(cd "$build" && pwd)"
  # The translation units of src/ and tools/ in this build (headers are checked through them).
  grep -oE '"file": "[^"]*"' "$db" | sed -E 's/^"file": "(.*)"$/\1/' |
    grep -E "^$root/(src|tools)/.*\.cpp$" | sort -u >"$out/units"
  # The largest first, so that no long one starts last.
  tr '\n' '\0' <"$out/units" | xargs -0 -r wc -c | grep -v ' total$' | sort -rn |
    sed -E 's/^ *[0-9]+ //' >"$out/units.sorted"
  mv "$out/units.sorted" "$out/units"
  tidy_started=$SECONDS
  # One clang-tidy a file, each writing to a log of its own so the findings do not interleave.
  # The build's GCC-only warning options are unknown to clang.
  export tidy build out
  # shellcheck disable=SC2016 # the inner script expands its own variables
  tr '\n' '\0' <"$out/units" | xargs -0 -r -n 1 -P "$jobs" sh -c '
    log="$out/tidy-$(printf %s "$1" | tr / _).log"
    "$tidy" -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option "$1" >"$log" 2>&1 ||
      echo "$1" >>"$log.failed"' sh
  if ls "$out"/*.failed >/dev/null 2>&1; then
    status=1
    # A header's finding shows once for each file that includes it; each is shown once.
    cat "$out"/tidy-*.log | grep -E '^/.*: (warning|error): ' | sort -u
    echo "check-style: clang-tidy found the faults above" >&2
  fi
  printf 'check-style: clang-tidy over %d files with %d jobs took %ds\n' "$(wc -l <"$out/units")" \
    "$jobs" $((SECONDS - tidy_started)) >&2
fi

[ "$status" -eq 0 ] && echo "check-style: clean"
exit "$status"
