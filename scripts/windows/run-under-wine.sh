#!/bin/sh
# The crossing emulator of the Windows build: runs one cross-built program (a test suite, or its
# test listing) under Wine: run-under-wine.sh WINE PROGRAM [ARGUMENTS...].
#
# On a machine whose every core is busy, Wine now and then ends a start with a failure status
# before the program has run at all: no output, not even the test framework's first line or a
# crash report of Wine's (seen once in about 2,500 starts of a loaded series, after 10 ms). Such a start is made once
# more, with a line saying so; a program that ran keeps its own output and status whatever
# they are, and a second silent failure stands.
wine="$1"
shift
out="$(mktemp "${TMPDIR:-/tmp}/orvane-wine-run-XXXXXX")" || exit 125
"$wine" "$@" >"$out" 2>&1
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
  echo "run-under-wine: Wine ended with status $status before the program wrote anything;" \
    "starting it once more" >&2
  rm -f "$out"
  exec "$wine" "$@"
fi
cat "$out"
rm -f "$out"
exit "$status"
