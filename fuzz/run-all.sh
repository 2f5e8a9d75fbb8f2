#!/bin/sh
# Runs every fuzz target of a build made with the fuzz preset for the same length of time, one
# process (one core) per target, at the lowest priority, and prints each target's executions,
# coverage and findings. Usage: fuzz/run-all.sh SECONDS [WORKDIR] (default WORKDIR build/fuzz-run).
# Each target starts from a copy of its seed corpus under WORKDIR/<name>/corpus, so the seeds in
# fuzz/corpus stay as they are; crash, timeout and out-of-memory inputs land in WORKDIR/<name>/.
# The log of each target is WORKDIR/<name>/log.txt.
set -eu
seconds=${1:?seconds}
here=$(cd "$(dirname "$0")/.." && pwd)
work=${2:-$here/build/fuzz-run}
# The jobs of a forked run start the binary anew: run copies, so a rebuild meanwhile changes nothing.
bin=$work/bin
mkdir -p "$bin"
cp "$here"/build/fuzz/bin/fuzz_* "$bin/"
# LeakSanitizer skips what system libraries keep until exit.
LSAN_OPTIONS="suppressions=$here/cmake/lsan-suppressions.txt:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
pids=
for target in "$bin"/fuzz_*; do
  name=$(basename "$target" | sed 's/^fuzz_//')
  mkdir -p "$work/$name/corpus"
  cp -R "$here/fuzz/corpus/$name/." "$work/$name/corpus/"
  # One forked job at a time, so a finding is kept and the target runs on to the end.
  (cd "$work/$name" && nice -n 19 "$target" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
      -ignore_ooms=1 -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$name/" corpus \
      > log.txt 2>&1 || echo "exit $?" >> log.txt) &
  pids="$pids $!"
done
for pid in $pids; do wait "$pid" || true; done
printf '%-12s %14s %8s %8s %8s  %s\n' target executions cov ft corpus findings
for log in "$work"/*/log.txt; do
  dir=$(dirname "$log")
  name=$(basename "$dir")
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  execs=$(echo "$last" | sed -n 's/^#\([0-9]*\).*/\1/p')
  cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(echo "$last" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  corp=$(echo "$last" | sed -n 's/.* corp: \([0-9]*\).*/\1/p')
  found=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
      -o -name 'leak-*' \) | wc -l)
  printf '%-12s %14s %8s %8s %8s  %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$found"
done
