#!/usr/bin/env bash
# Builds and runs every test suite of the project and prints a summary line
# for each suite and a last line over all of them:
#   N passed, N failed
# Suites that share no build folder, Wine prefix or store run side by side,
# in lanes (see the end of this file); a build folder two lanes use (the
# Linux debug build, which the Wine, valgrind and conformance suites reach
# into) is configured and built under a lock. Each suite's time goes to
# build/logs/suite-times.txt and is said at the end.
# WRENFIELD_JOBS sets the number of build and test jobs of each lane
# (default: every core); WRENFIELD_SUITES, a space-separated list of suite functions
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

# with_build_lock PRESET COMMAND...: runs COMMAND while holding the lock of
# the build folder of PRESET, so two lanes never configure or build one
# folder at once.
with_build_lock() {
  local lock="$root/build/.$1.lock"
  shift
  mkdir -p "$root/build"
  flock "$lock" "$@"
}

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
  if ! with_build_lock "$preset" cmake --preset "$preset" >"$log" 2>&1 ||
     ! with_build_lock "$preset" cmake --build --preset "$preset" -j "$jobs" >>"$log" 2>&1; then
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

linux() { ctest_suite linux debug; }
sanitize() { ctest_suite sanitize sanitize; }

# The lanes: the suites of a lane run one after another, the lanes side by
# side. A lane's suites share a build folder or need one another's results;
# suites of different lanes share nothing but the debug build, built under
# its lock. The conformance suite compares what the Linux and both Wine
# lanes left, so it runs once they have ended. The longest lanes first.
lanes=("arm_suite" "fuzz_suite" "sanitize" "win32_i686_suite" "win32_x86_64_suite"
       "linux valgrind_suite" "ce_suite format_suite")
after_lanes=(conformance_suite)
# A suite of scripts/suites/ named in no lane gets a lane of its own.
for extra in "${extra_suites[@]:-}"; do
  [ -n "$extra" ] || continue
  [[ " ${lanes[*]} ${after_lanes[*]} " == *" $extra "* ]] || lanes+=("$extra")
done

lane_dir="$logs/lanes"
rm -rf "$lane_dir" && mkdir -p "$lane_dir"
: >"$logs/suite-times.txt"

# run_suite NAME: runs the suite function NAME when asked for, timing it.
run_suite() {
  declare -F "$1" >/dev/null || return 0
  wanted "$1" || return 0
  local start=$SECONDS
  "$1"
  echo "$1 $((SECONDS - start))" >>"$logs/suite-times.txt"
}

# run_lane INDEX SUITES...: a lane's suites in turn; what they recorded
# goes to the lane's files, read back below in the lanes' order.
run_lane() {
  local index=$1 suite
  shift
  summary=() total_passed=0 total_failed=0
  for suite in "$@"; do run_suite "$suite"; done
  [ ${#summary[@]} -eq 0 ] || printf '%s\n' "${summary[@]}" >"$lane_dir/$index.summary"
  echo "$total_passed $total_failed" >"$lane_dir/$index.totals"
}

start=$SECONDS
for index in "${!lanes[@]}"; do
  # shellcheck disable=SC2086  # a lane is a list of suite names
  run_lane "$index" ${lanes[$index]} &
done
wait
for index in "${!lanes[@]}"; do
  [ -f "$lane_dir/$index.summary" ] && mapfile -t -O "${#summary[@]}" summary <"$lane_dir/$index.summary"
  if [ -f "$lane_dir/$index.totals" ]; then
    read -r lane_passed lane_failed <"$lane_dir/$index.totals"
    total_passed=$((total_passed + lane_passed)) total_failed=$((total_failed + lane_failed))
  else
    record "lane ${lanes[$index]}" 0 1 "the lane ended without its results"
  fi
done
for suite in "${after_lanes[@]}"; do run_suite "$suite"; done

note "== suite times (s), $((SECONDS - start)) s in all: $(tr '\n' ' ' <"$logs/suite-times.txt")"
printf '%s\n' "${summary[@]}"
printf '%d passed, %d failed\n' "$total_passed" "$total_failed"
[ "$total_failed" -eq 0 ]
