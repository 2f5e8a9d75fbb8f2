#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, checks the style (clang-format
# and clang-tidy, scripts/check-style.sh) and runs every CTest suite:
# unit tests, headless app tests, fuzz-corpus replays and the end-to-end tests of the real window
# (under an Xvfb started here when there is no DISPLAY). Then the thread and headless-app suites
# again under ThreadSanitizer, and the decoders with the fuzz corpora under ASan+UBSan. Between
# them the Windows build: the static sysroot (built once into the user's cache folder), the
# mingw-w64 cross-build, every unit suite under Wine and the real orvane.exe under Wine.
# The picture corpus is taken from $ORVANE_CORPUS, else ../shared/corpus beside the source tree;
# without it the tests that need it are skipped. The last line says which, and how many tests
# were skipped over all ctest passes. ORVANE_TEST_JOBS sets how many jobs build and ctest use
# (default: one a core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${ORVANE_TEST_JOBS:-$(nproc)}"

corpus="${ORVANE_CORPUS:-$root/../shared/corpus}"
if [ -d "$corpus" ]; then
  corpus="$(cd "$corpus" && pwd)"
  export ORVANE_CORPUS="$corpus"
  corpus_state="found at $corpus"
else
  corpus_state="absent (looked for $corpus; set ORVANE_CORPUS to use another folder)"
fi

started=$SECONDS
# One line a stage on stderr with the minutes since the start, so a slow or stuck stage shows.
stage() { printf 'test.sh: [%d:%02d] %s\n' $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)) "$1" >&2; }

stage "dependencies"
bash "$root/scripts/install-deps.sh"

xvfb_pid=""
logs="$(mktemp -d)"
background_pid=""
wine_prefix=""
keeper_pids=""
# Ends a process of ours by its id and waits for it, with SIGKILL after ten seconds.
end_pid() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
# Ends the prefix's wineserver, and with it every Windows process of the prefix, keeper included.
end_wine() {
  WINEPREFIX="$wine_prefix" timeout 60 wineserver -k 2>/dev/null || true
  for pid in $keeper_pids; do end_pid "$pid"; done
  keeper_pids=""
}
cleanup() {
  # The background builds run in a process group of their own (see below).
  if [ -n "$background_pid" ]; then
    kill -- "-$background_pid" 2>/dev/null || true
    kill -CONT -- "-$background_pid" 2>/dev/null || true
    wait "$background_pid" 2>/dev/null || true
  fi
  if [ -n "$wine_prefix" ]; then
    end_wine
    rm -rf "$wine_prefix"
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$logs"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
    if [ -e "/tmp/.X11-unix/X$n" ]; then export DISPLAY=":$n"; break; fi
    kill "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
  done
  [ -n "${DISPLAY:-}" ] || { echo "test.sh: could not start Xvfb" >&2; exit 1; }
fi

# A compiler cache in the user's cache folder, beside the Windows sysroot: a later run on the same
# machine, from this clone or another, compiles only what changed. Command lines are hashed with
# paths relative to the checkout, so another clone's objects are found.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/orvane/ccache}"
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-6G}"
  # Precompiled headers: ccache caches their users only when told the headers' macros and
  # __TIME__ do not matter (the test headers use neither).
  export CCACHE_SLOPPINESS="pch_defines,time_macros"
  # Taken by CMake when it first configures a build folder.
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

# The builds of the later stages (the Windows sysroot and cross-build, the ThreadSanitizer and
# ASan+UBSan builds) run in the background from here on, one after the other, so that they use
# the CPU time the Linux build and the suites leave idle. Run as root, they run at nice 19 while
# a foreground stage works and at the normal priority while the foreground waits for one of them
# (unprivileged, the priority could not be raised again, so they keep the normal one). A stage
# that needs one of them waits for it and then shows its output; each step leaves its output in
# background/NAME.log and its exit status with its start and end in background/NAME.status.
tsan_targets=$(cd "$root/tests" && ls browser/test_*.cpp main/test_*.cpp 2>/dev/null \
  | sed -E 's#^(browser|main)/(test_[^.]*)\.cpp$#\1_\2#' | tr '\n' ' ')
# test_NAME_windows.cpp files are no targets here (tests/CMakeLists.txt).
asan_targets=$(cd "$root" && { ls tests/decode/test_*.cpp | grep -v -E '_windows\.cpp$' \
  | sed -E 's#^tests/decode/(test_[^.]*)\.cpp$#decode_\1#'; \
  ls fuzz/fuzz_*.cpp | sed -E 's#^fuzz/(fuzz_[^.]*)\.cpp$#\1#'; } | tr '\n' ' ')
mkdir "$logs/background"
sysroot() { bash "$root/scripts/windows/build-deps.sh"; }
windows_build() {
  [ "$(cut -d' ' -f1 "$logs/background/sysroot.status")" -eq 0 ] || { echo "no sysroot, no cross-build"; return 1; }
  cmake --preset windows-ci -S "$root" >/dev/null && cmake --build "$root/build/windows-ci" -j "$jobs"
}
tsan_build() {
  cmake --preset tsan -S "$root" >/dev/null || return 1
  [ -n "$tsan_targets" ] || return 0
  # shellcheck disable=SC2086
  cmake --build "$root/build/tsan" -j "$jobs" --target $tsan_targets orvane-probe orvane-svg-render
}
asan_build() {
  # shellcheck disable=SC2086
  cmake --preset asan-ubsan -S "$root" >/dev/null &&
    cmake --build "$root/build/asan-ubsan" -j "$jobs" --target $asan_targets orvane-svg-render orvane-probe \
      orvane e2e_test_window
}
background_builds() {
  local step status begin
  for step in sysroot windows_build tsan_build asan_build; do
    begin=$((SECONDS - started)) status=0
    "$step" >"$logs/background/$step.log" 2>&1 || status=$?
    echo "$status $begin $((SECONDS - started))" >"$logs/background/$step.status.new"
    mv "$logs/background/$step.status.new" "$logs/background/$step.status"
  done
}
background_nice() { # NICENESS: for every process of the background builds
  if [ "$(id -u)" -eq 0 ]; then renice -n "$1" -g "$background_pid" >/dev/null 2>&1 || true; fi
}
# Waits for the background step NAME, shows its output, and stops here when it failed.
await_background() {
  local name="$1" status begin end
  background_nice 0
  while [ ! -f "$logs/background/$name.status" ]; do
    if ! kill -0 "$background_pid" 2>/dev/null && [ ! -f "$logs/background/$name.status" ]; then
      echo "test.sh: the background builds ended before $name" >&2
      exit 1
    fi
    sleep 1
  done
  background_nice 19
  cat "$logs/background/$name.log"
  read -r status begin end <"$logs/background/$name.status"
  printf 'test.sh: %s ran in the background from [%d:%02d] to [%d:%02d]\n' "$name" \
    $((begin / 60)) $((begin % 60)) $((end / 60)) $((end % 60)) >&2
  if [ "$status" -ne 0 ]; then
    echo "test.sh: $name failed with status $status" >&2
    exit "$status"
  fi
}
# A process group of its own (job control on for this one start), so that its priority is set
# for all its processes at once and cleanup ends every one of them by the group's id.
set -m
background_builds </dev/null &
background_pid=$!
set +m
background_nice 19

stage "Linux build"
cmake --preset ci -S "$root" >/dev/null
cmake --build "$root/build/ci" -j "$jobs"

# clang-format and clang-tidy (scripts/check-style.sh) over that build, before any suite runs.
stage "style"
ORVANE_TEST_JOBS="$jobs" bash "$root/scripts/check-style.sh" "$root/build/ci"
# Every ctest pass keeps its output, so the skipped tests can be counted at the end.
passes=0
run_ctest() {
  passes=$((passes + 1))
  ctest "$@" 2>&1 | tee "$logs/ctest-$passes.log"
}

stage "Linux suites"
run_ctest --test-dir "$root/build/ci" --output-on-failure -j "$jobs"

# Desktop entry and metainfo validators, the Debian package and its install round trip.
stage "Linux package"
bash "$root/scripts/test-package.sh" "$root/build/ci"

# Windows: sysroot, cross-build, the unit suites under Wine (ctest runs them through the
# toolchain's crossing emulator) in a fresh prefix, then orvane.exe itself under Wine.
stage "Windows sysroot and cross-build"
await_background sysroot
await_background windows_build
# The Windows stages run with the background builds stopped (SIGSTOP to their group): with a
# compile beside them, Wine's start-up of a test program was seen to hang or fail now and then
# on two loaded cores. They go on from where they stopped before the ThreadSanitizer stage.
kill -STOP -- "-$background_pid" 2>/dev/null || true
wine_prefix="$(mktemp -d /tmp/orvane-wine-XXXXXX)"
export WINEDEBUG=-all
# No Mono or Gecko: without them wineboot would offer to download each. No crash debugger: a
# Windows program that crashes ends at once with its status instead of waiting in winedbg until
# ctest's time-out.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
WINEPREFIX="$wine_prefix" timeout 600 wineboot -i >/dev/null 2>&1
# One Windows process (a cmd.exe reading an empty pipe) lives through the whole pass, so the
# prefix's wineserver and services stay up: left to themselves they exit a few seconds after the
# last Windows process, and a test started while they start again can hang in Wine's start-up
# (seen with the serial tests, which run one at a time). The pipe's writing end is held by a
# process of its own, never by this shell, so no test and no Windows process it starts inherits it.
mkfifo "$wine_prefix/keeper"
sleep infinity >"$wine_prefix/keeper" &
keeper_pids="$!"
WINEPREFIX="$wine_prefix" wine cmd.exe <"$wine_prefix/keeper" >/dev/null 2>&1 &
keeper_pids="$keeper_pids $!"
stage "Windows unit suites under Wine"
WINEPREFIX="$wine_prefix" run_ctest --test-dir "$root/build/windows-ci" --output-on-failure -j "$jobs"
# The end-to-end test runs orvane.exe on an X server of its own: the prefix's server and services,
# which belong to the display they were started on, must be gone first.
end_wine
stage "orvane.exe end to end under Wine"
WINEPREFIX="$wine_prefix" ORVANE_WINDOWS_EXE="$root/build/windows-ci/bin/orvane.exe" \
  run_ctest --test-dir "$root/build/ci" --output-on-failure -R '^WindowsProgramUnderWine\.'
end_wine
rm -rf "$wine_prefix"
wine_prefix=""
unset WINEDEBUG WINEDLLOVERRIDES

# The Windows installer and portable zip from that build, then their round trip
# (tests/e2e/test_windows_installer.cpp), each in a fresh Wine prefix of its own: a silent install
# for all users and one for the current user, the installed viewer showing an SVG picture and
# closing with status 0, and a silent uninstall that leaves nothing.
stage "Windows installer and its round trip under Wine"
ORVANE_WIN_BUILD="$root/build/windows-ci" bash "$root/scripts/windows/package.sh"
ORVANE_WIN_SETUP="$(ls "$root"/build/windows-ci/dist/orvane-*-setup.exe | head -n 1)" \
  run_ctest --test-dir "$root/build/ci" --output-on-failure -R 'WindowsInstaller\.'

# Threads, channels and the headless app once more under ThreadSanitizer.
stage "ThreadSanitizer build and suites"
kill -CONT -- "-$background_pid" 2>/dev/null || true
await_background tsan_build
if [ -n "$tsan_targets" ]; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    run_ctest --test-dir "$root/build/tsan" --output-on-failure -j "$jobs" -L '^(browser|main)$'
fi

# Every decoder over the corpus and the fuzz corpora once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
stage "ASan+UBSan build and suites"
await_background asan_build
background_pid=""
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
  run_ctest --test-dir "$root/build/asan-ubsan" --output-on-failure -j "$jobs" -L '^(decode|fuzz)$'
# The sanitized viewer itself: a closed window exits with 0 and an empty stderr (no leak report),
# a lost display with its one line and 1.
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
  run_ctest --test-dir "$root/build/asan-ubsan" --output-on-failure \
  -R '^(ViewerWindow\.CloseRequestExitsWithZero|ViewerLosingItsDisplay\..*)$'

# ctest lists each skipped test as "<number> - <name> (Skipped)" after its summary.
skipped=$(cat "$logs"/ctest-*.log | grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' || true)
stage "done"
echo "test.sh: all tests passed; picture corpus $corpus_state; $skipped tests skipped over $passes ctest passes"
