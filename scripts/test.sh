#!/usr/bin/env bash
# Builds and runs every test suite of the project, one after another, and
# prints a summary line for each suite and a last line over all of them:
#   N passed, N failed
# WRENFIELD_JOBS sets the number of build and test jobs (default: every
# core); WRENFIELD_SUITES, a space-separated list of suite functions
# (linux sanitize arm_suite ce_suite format_suite fuzz_suite valgrind_suite
# win32_i686_suite win32_x86_64_suite conformance_suite), runs only those;
# a name that is none of them stops the script (exit 2) before any suite
# runs, with the names it knows.
# A suite whose tools are missing on this machine is skipped with a note
# naming the Debian packages to install; under CI (CI=true) a skipped suite
# counts as a failure.
set -u
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${WRENFIELD_JOBS:-$(nproc 2>/dev/null || echo 2)}
logs="$root/build/logs"
mkdir -p "$logs"

total_passed=0
total_failed=0
summary=()
# shellcheck source=scripts/lib/junit.sh
. "$root/scripts/lib/junit.sh"

note() { printf '%s\n' "$*" >&2; }

# record NAME PASSED FAILED [NOTE]
record() {
  total_passed=$((total_passed + $2))
  total_failed=$((total_failed + $3))
  summary+=("$1: $2 passed, $3 failed${4:+ ($4)}")
}

skip() {  # skip NAME PACKAGES
  if [ "${CI:-}" = "true" ]; then
    note "$1: its tools are missing ($2); under CI that is a failure"
    record "$1" 0 1 "tools missing: $2"
  else
    note "$1: skipped; install the Debian packages: $2"
    summary+=("$1: skipped (install: $2)")
  fi
}

# ctest_suite NAME PRESET
# Configures, builds and tests with the configure, build and test presets
# named PRESET (CMakePresets.json), and records the counts from ctest's
# JUnit report, left as build/logs/NAME.junit.xml.
ctest_suite() {
  local name=$1 preset=$2
  local log="$logs/$name.log"
  note "== $name: configure and build (preset $preset)"
  if ! cmake --preset "$preset" >"$log" 2>&1 ||
     ! cmake --build --preset "$preset" -j "$jobs" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    record "$name" 0 1 "build failed, see $log"
    return
  fi
  note "== $name: test"
  rm -f "$logs/$name.junit.xml"
  ctest --preset "$preset" -j "$jobs" --output-junit "$logs/$name.junit.xml" >>"$log" 2>&1
  record_ctest "$name" "$logs/$name.junit.xml" "$log"
}

# record_ctest NAME JUNIT LOG: records a suite from the JUnit report ctest
# wrote, naming each test that failed; LOG holds ctest's own output.
record_ctest() {
  local counts
  if ! counts=$(junit_counts "$2"); then
    tail -n 40 "$3" >&2
    record "$1" 0 1 "ctest wrote no JUnit report, see $3"
    return
  fi
  set -- "$1" "$2" "$3" $counts
  if [ "$(($4 + $5))" -eq 0 ]; then
    record "$1" 0 1 "no test ran, see $3"
    return
  fi
  if [ "$5" -ne 0 ]; then
    junit_results "$2" | sed -n 's/^failed /  failed: /p' >&2
  fi
  record "$1" "$4" "$5"
}

# Extra suites (cross builds, fuzzing, valgrind) live in scripts/suites/.
for suite in "$root"/scripts/suites/*.sh; do
  [ -e "$suite" ] || continue
  # shellcheck source=/dev/null
  . "$suite"
done

wanted() { [ -z "${WRENFIELD_SUITES:-}" ] || [[ " $WRENFIELD_SUITES " == *" $1 "* ]]; }

known_suites=(linux sanitize "${extra_suites[@]}")
for asked in ${WRENFIELD_SUITES:-}; do
  if [[ " ${known_suites[*]} " != *" $asked "* ]]; then
    note "WRENFIELD_SUITES: no suite named '$asked'; the suites are: ${known_suites[*]}"
    exit 2
  fi
done

wanted linux && ctest_suite linux debug
wanted sanitize && ctest_suite sanitize sanitize
for run_extra in "${extra_suites[@]:-}"; do
  [ -n "$run_extra" ] && wanted "$run_extra" && "$run_extra"
done

printf '%s\n' "${summary[@]}"
printf '%d passed, %d failed\n' "$total_passed" "$total_failed"
[ "$total_failed" -eq 0 ]
