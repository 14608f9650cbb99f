#!/usr/bin/env bash
# The MinGW toolchains' emulator: runs a Win32 program under Wine, with its
# standard streams and exit code. Now and then (about once in 500 starts of
# parallel tests) Wine fails to load the program at all and falls back on
# its shell, which reports "ShellExecuteEx failed"; the program never ran,
# so it is started once more. Under heavy parallel load Wine itself (the
# native wine process, not the Win32 program in it) now and then dies of
# SIGSEGV as the program exits, after the program's own output is complete:
# the shell sees status 139, where a fault inside the program is a Win32
# exception that Wine reports and turns into the program's exit code. That
# run is started once more too; a second crash is a failure.
# Wine's shell writes its complaint to either stream, so both are kept.
output=$(mktemp "${TMPDIR:-/tmp}/wine-launch.XXXXXX") || exit 1
errors=$(mktemp "${TMPDIR:-/tmp}/wine-launch.XXXXXX") || exit 1
trap 'rm -f "$output" "$errors"' EXIT
for attempt in 1 2; do
  wine "$@" > >(tee "$output") 2> >(tee "$errors" >&2)
  status=$?
  wait  # for both tees
  if [ "$status" -eq 0 ] || [ "$attempt" -eq 2 ]; then
    exit "$status"
  fi
  if [ "$status" -eq 139 ]; then
    echo "wine-launch: Wine itself died of SIGSEGV running $1; starting it again" >&2
  elif grep -q 'ShellExecuteEx failed' "$output" "$errors"; then
    echo "wine-launch: Wine could not start $1; starting it again" >&2
  else
    exit "$status"
  fi
done
