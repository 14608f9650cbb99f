#!/usr/bin/env bash
# scripts/test.sh with WRENFIELD_SUITES naming a suite it does not have:
# it stops with exit 2 before any suite runs, naming the unknown one and
# listing every suite it knows.
# Usage: SuiteNamesTest.sh SCRIPTS_DIR
set -u
scripts=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/suite-names-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts/suites"
cp "$scripts/test.sh" "$work/scripts/"
cp "$scripts"/suites/*.sh "$work/scripts/suites/"

failures=0
for suites in "linx" "linux nosuch_suite" "arm"; do
  unknown=${suites##* }
  output=$(CI=true WRENFIELD_SUITES=$suites bash "$work/scripts/test.sh" 2>&1)
  status=$?
  problem=""
  [ "$status" -eq 2 ] || problem="exit $status, expected 2"
  [[ "$output" == *"no suite named '$unknown'"* ]] || problem+=" the unknown name not named;"
  for known in linux sanitize arm_suite format_suite fuzz_suite valgrind_suite \
               win32_i686_suite win32_x86_64_suite conformance_suite; do
    [[ "$output" == *" $known"* ]] || problem+=" $known not listed;"
  done
  [[ "$output" != *"=="* ]] || problem+=" a suite ran;"
  if [ -n "$problem" ]; then
    printf 'WRENFIELD_SUITES="%s": %s\n%s\n' "$suites" "$problem" "$output" >&2
    failures=$((failures + 1))
  fi
done
echo "3 cases, $failures failed"
[ "$failures" -eq 0 ]
