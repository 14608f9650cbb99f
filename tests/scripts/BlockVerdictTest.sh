#!/usr/bin/env bash
# scripts/lib/blocks.awk on the Wine dispatch timing's output of several
# processes: the figures are the processes' medians, the ratio's spread is
# that of every block of every process, and a process whose blocks fall on
# the other side of the limit makes the goal unclear (never met or not met
# by that process's luck alone). Lines of another program or layout are
# not counted.
# Usage: BlockVerdictTest.sh BLOCKS_AWK
set -u
blocks_awk=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/block-verdict-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# process FRAMEWORK BARE BLOCK...: one process's lines for wine-i686 one-window.
process() {
  local framework=$1 bare=$2
  shift 2
  echo "dispatch wine-i686 one-window bare $bare"
  echo "dispatch wine-i686 one-window framework $framework"
  echo "dispatch wine-i686 one-window blocks $*"
  # Another layout and another program's lines, which must not count.
  echo "dispatch wine-i686 two-windows blocks 0.100 0.100"
  echo "dispatch wine-x86_64 one-window blocks 0.100 0.100"
}

failures=0
check() {  # check NAME EXPECTED_LINE (the processes' output on stdin)
  local name=$1 expected=$2 got
  got=$(awk -f "$(dirname "$blocks_awk")/verdict.awk" -f "$blocks_awk" -v arch=wine-i686 -v targets=one-window -v limit=">=0.95" |
        tr -s ' ')
  if [ "$got" != "$expected" ]; then
    printf '%s:\n  got      %s\n  expected %s\n' "$name" "$got" "$expected" >&2
    failures=$((failures + 1))
  fi
}

{ process 110 100 0.960 0.955 0.958; process 120 105 0.957 0.961 0.956
  process 100 95 0.959 0.962 0.951; } |
  check "every block within" \
    "goal wine-i686 dispatch one-window 110.0 100.0 0.951/0.958/0.962 >=0.95 met"
{ process 110 100 0.960 0.955 0.958; process 120 105 0.957 0.961 0.956
  process 100 95 0.949 0.947 0.948; } |
  check "one process on the other side" \
    "goal wine-i686 dispatch one-window 110.0 100.0 0.947/0.956/0.961 >=0.95 unclear"
{ process 110 100 0.940 0.945 0.948; process 120 105 0.949 0.941 0.939; } |
  check "no block within" \
    "goal wine-i686 dispatch one-window 115.0 102.5 0.939/0.943/0.949 >=0.95 not met"
{ echo "dispatch wine-i686 one-window bare 100"; } |
  check "no blocks" "goal wine-i686 dispatch one-window unmeasured"

[ "$failures" -eq 0 ] && echo "blocks.awk: every case as expected"
exit "$failures"
