#!/usr/bin/env bash
# The MinGW toolchains' emulator: runs a Win32 program under Wine, with its
# standard streams and exit code. Now and then (about once in 500 starts of
# parallel tests) Wine fails to load the program at all and falls back on
# its shell, which reports "ShellExecuteEx failed"; the program never ran,
# so it is started once more.
errors=$(mktemp "${TMPDIR:-/tmp}/wine-launch.XXXXXX") || exit 1
trap 'rm -f "$errors"' EXIT
for attempt in 1 2; do
  wine "$@" 2> >(tee "$errors" >&2)
  status=$?
  wait  # for tee
  if [ "$status" -eq 0 ] || [ "$attempt" -eq 2 ] || ! grep -q 'ShellExecuteEx failed' "$errors"; then
    exit "$status"
  fi
  echo "wine-launch: Wine could not start $1; starting it again" >&2
done
