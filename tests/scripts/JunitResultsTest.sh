#!/usr/bin/env bash
# scripts/lib/junit.sh against the JUnit report of a fixture project whose
# tests pass, fail, time out, cannot start, skip and are disabled: the
# counts are ctest's own, each failed test is named as it is spelled, and a
# missing or cut-off report is no result.
# Usage: JunitResultsTest.sh JUNIT_LIB FIXTURE_DIR
set -u
lib=$1 fixture=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/junit-results-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
# shellcheck source=/dev/null
. "$lib"

failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

cmake -S "$fixture" -B "$work/build" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
ctest --test-dir "$work/build" -j 4 --output-junit "$work/report.xml" >"$work/ctest.log" 2>&1

# ctest's own summary line: "N% tests passed, F tests failed out of T".
summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$work/ctest.log")
ctest_failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+)$/\1/' <<<"$summary")
ctest_all=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+)$/\2/' <<<"$summary")
counts=$(junit_counts "$work/report.xml") || fail "junit_counts refused a whole report"
[ "$counts" = "3 4" ] || fail "counts '$counts', expected '3 4'"
[ "$counts" = "$((ctest_all - ctest_failed)) $ctest_failed" ] ||
  fail "counts '$counts' are not ctest's ('$summary')"

results=$(junit_results "$work/report.xml")
expected="failed fails (failed)
failed is-missing (not run: Unable to find executable)
failed name <with> & \"quotes\" (failed)
failed times-out (failed)
passed passes
passed prints-a-summary
passed skips"
[ "$(sort <<<"$results")" = "$expected" ] ||
  fail "results differ; got:"$'\n'"$results"$'\n'"expected:"$'\n'"$expected"

# No report, an empty one, or one ctest did not finish: no result.
junit_counts "$work/absent.xml" >/dev/null && fail "a missing report gave counts"
: >"$work/empty.xml"
junit_counts "$work/empty.xml" >/dev/null && fail "an empty report gave counts"
head -c "$(($(wc -c <"$work/report.xml") / 2))" "$work/report.xml" >"$work/cut.xml"
junit_counts "$work/cut.xml" >/dev/null && fail "a report cut in half gave counts"

[ "$failures" -eq 0 ] && echo "junit.sh reads ctest's JUnit report as ctest counts"
[ "$failures" -eq 0 ]
