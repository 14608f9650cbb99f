#!/usr/bin/env bash
# The MinGW toolchains' emulator: runs a Win32 program under Wine, with its
# standard streams and exit code. Now and then (about once in 500 starts of
# parallel tests) Wine fails to load the program at all and falls back on
# its shell, which reports "ShellExecuteEx failed" and exits 1: the program
# never ran, so it is started once more. Any other result is the program's
# and is passed on as it is, a crash included: a program that ran (and may
# have counted its run, written its values, or half of them) is never
# started twice.
# Wine's shell writes its complaint to either stream, so both are kept in
# files, read once Wine has ended and then passed on (copies made while it
# runs could still be on their way when the complaint is looked for).
output=$(mktemp "${TMPDIR:-/tmp}/wine-launch.XXXXXX") || exit 1
errors=$(mktemp "${TMPDIR:-/tmp}/wine-launch.XXXXXX") || exit 1
trap 'rm -f "$output" "$errors"' EXIT
for attempt in 1 2; do
  wine "$@" >"$output" 2>"$errors"
  status=$?
  cat "$output"
  cat "$errors" >&2
  if [ "$status" -ne 1 ] || [ "$attempt" -eq 2 ] ||
     ! grep -q '^ShellExecuteEx failed' "$output" "$errors"; then
    exit "$status"
  fi
  echo "wine-launch: Wine could not start $1; starting it again" >&2
done
