#!/usr/bin/env bash
# scripts/run.sh against a fixture project whose program ends with a chosen
# code: the script reports that code, exits with it, and reads the store
# only after a run that succeeded.
# Usage: RunScriptTest.sh RUN_SCRIPT FIXTURE_DIR
set -u
run_script=$1 fixture=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/run-script-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/scripts"
cp "$run_script" "$work/scripts/run.sh"
cp -R "$fixture"/. "$work/"

failures=0
# program exit | run.sh exit | output
cases=(
  "0|0|wrenfield exited with code 0
wrenfield-reg query HKEY_LOCAL_MACHINE\\Wrenfield"
  "3|3|wrenfield exited with code 3"
  "139|139|wrenfield exited with code 139"
)
for case in "${cases[@]}"; do
  program_exit=${case%%|*}
  rest=${case#*|}
  expected_exit=${rest%%|*}
  expected_output=${rest#*|}
  output=$(FIXTURE_EXIT=$program_exit WRENFIELD_JOBS=1 bash "$work/scripts/run.sh" 2>&1)
  status=$?
  if [ "$status" -ne "$expected_exit" ] || [ "$output" != "$expected_output" ]; then
    printf 'program exit %s: run.sh exited %s (expected %s) and printed:\n%s\nexpected:\n%s\n' \
      "$program_exit" "$status" "$expected_exit" "$output" "$expected_output"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]
